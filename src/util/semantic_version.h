// Semantic versions ("MAJOR.MINOR.PATCH[-pre][+build]"): reading one strictly, and which of
// two comes first by the precedence rules of Semantic Versioning 2.0.0 (build metadata
// ignored; a pre-release comes before its release; pre-release identifiers compared one by
// one, numbers as numbers and below texts). Pure functions, any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zorvane::util {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
};

// "MAJOR.MINOR.PATCH[-pre][+build]", numbers without leading zeros; the error is
// "invalid version \"{text}\"".
[[nodiscard]] std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// Precedence: less when `left` comes before `right`; equal for versions that differ only
// in their build metadata.
[[nodiscard]] std::strong_ordering compare_precedence(const SemanticVersion& left,
                                                      const SemanticVersion& right);

}  // namespace zorvane::util
