/*
 * Parses semantic versions and orders them by precedence. Parsing cuts the text from the right,
 * build first and then pre-release, so that only the three dotted numbers remain; errors quote the
 * whole text. Comparison goes through the numbers and turns to the pre-release parts only when
 * those are equal. Build text is kept but never compared, so two versions can rank equal and still
 * differ.
 */
#include "src/util/semantic_version.h"

#include <charconv>
#include <vector>

namespace zorvane::util {
namespace {

bool is_identifier_text(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '.') {
            return false;
        }
    }
    // Refuses empty parts between dots, such as ".a", "a." and "a..b".
    return !text.starts_with('.') && !text.ends_with('.') && text.find("..") == std::string_view::npos;
}

std::expected<std::uint64_t, std::string> version_number(std::string_view text,
                                                         std::string_view whole) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is not a digit, so the end must be checked too,
    // or "1x" would read as 1. It also reports values past 64 bits. "0" passes, "01" does not.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        (text.size() > 1 && text.front() == '0')) {
        return std::unexpected("invalid version \"" + std::string(whole) + "\"");
    }
    return value;
}

// The parts are views into the given text, which must outlive them. There is at least one part,
// even for text without a dot: "rc.1" gives "rc" and "1".
std::vector<std::string_view> dot_separated(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (true) {
        const auto dot = text.find('.', at);
        parts.push_back(text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
        if (dot == std::string_view::npos) {
            return parts;
        }
        at = dot + 1;
    }
}

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// One pre-release identifier against another: numbers by value (a longer number of digits
// is larger, as leading zeros are not written), below any text; texts in ASCII order.
std::strong_ordering compare_identifier(std::string_view left, std::string_view right) {
    const bool left_number = all_digits(left);
    const bool right_number = all_digits(right);
    if (left_number && right_number) {
        // Comparing lengths and then characters avoids converting to a number, so long digit runs
        // cannot overflow: "9" is below "10" by length, and "10" below "12" by character.
        if (left.size() != right.size()) {
            return left.size() <=> right.size();
        }
        return left.compare(right) <=> 0;
    }
    if (left_number != right_number) {
        return left_number ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return left.compare(right) <=> 0;
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    std::string_view rest = text;
    const auto invalid = [&] { return std::unexpected("invalid version \"" + std::string(text) + "\""); };
    // Build text may hold a "-", so it is cut off first; otherwise "1.0.0+a-b" would be split at
    // that dash.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = std::string(rest.substr(plus + 1));
        rest = rest.substr(0, plus);
        if (!is_identifier_text(version.build)) {
            return invalid();
        }
    }
    // Only the first dash separates, so "1.0.0-x-y" has the pre-release "x-y".
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(rest.substr(dash + 1));
        rest = rest.substr(0, dash);
        if (!is_identifier_text(version.pre_release)) {
            return invalid();
        }
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t index = 0; index < 3; ++index) {
        const auto dot = rest.find('.');
        const bool last = index == 2;
        if (last != (dot == std::string_view::npos)) {
            return invalid();
        }
        auto number = version_number(last ? rest : rest.substr(0, dot), text);
        if (!number) {
            return std::unexpected(number.error());
        }
        *parts[index] = *number;
        rest = last ? std::string_view() : rest.substr(dot + 1);
    }
    return version;
}

std::strong_ordering compare_precedence(const SemanticVersion& left, const SemanticVersion& right) {
    for (const auto& [a, b] : {std::pair{left.major, right.major}, std::pair{left.minor, right.minor},
                              std::pair{left.patch, right.patch}}) {
        if (a != b) {
            return a <=> b;
        }
    }
    // true orders above false, so the side with an empty pre-release is greater: 1.0.0 comes after
    // 1.0.0-rc.1. Two releases are equal.
    if (left.pre_release.empty() || right.pre_release.empty()) {
        // A release comes after any of its pre-releases.
        return left.pre_release.empty() <=> right.pre_release.empty();
    }
    const auto left_parts = dot_separated(left.pre_release);
    const auto right_parts = dot_separated(right.pre_release);
    for (std::size_t index = 0; index < left_parts.size() && index < right_parts.size(); ++index) {
        if (const auto order = compare_identifier(left_parts[index], right_parts[index]); order != 0) {
            return order;
        }
    }
    // When all shared parts match, the longer list is greater: "alpha" comes before "alpha.1".
    return left_parts.size() <=> right_parts.size();
}

}  // namespace zorvane::util
