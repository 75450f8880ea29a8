// The self-update's package: a ZIP holding exactly VERSION and the three programs at its top
// level, regular files only, at most 1 GiB unpacked. Anything else refuses the whole
// package before a byte is written: another or a fifth name, a folder, a link, a path with
// "../". Any thread; one package per call.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zorvane::platform {

inline constexpr std::array<std::string_view, 3> installed_program_names = {"zorvane", "zorvane-window",
                                                                            "zorvane-pdf"};
inline constexpr std::uint64_t max_unpacked_package_bytes = 1ULL << 30;

// What a checked package says of itself: the version in its VERSION file (spaces and line
// ends around it dropped).
struct CheckedPackage {
    std::string version;
};

[[nodiscard]] std::expected<CheckedPackage, std::string> check_update_package(
    const std::filesystem::path& zip);

// Writes all of `bytes` to an open file; the error is the system's description.
[[nodiscard]] std::expected<void, std::string> write_whole(int descriptor, std::string_view bytes);

// Flushes a folder's entries to disk; the error is the system's description.
[[nodiscard]] std::expected<void, std::string> flush_folder(const std::filesystem::path& folder);

// Unpacks a checked package into `folder`, which must exist and be empty: the programs
// with mode 0755, VERSION 0644, each flushed to disk, then the folder itself. Stops (and
// fails) when the unpacked bytes pass the limit whatever the ZIP's directory claimed.
[[nodiscard]] std::expected<void, std::string> unpack_update_package(const std::filesystem::path& zip,
                                                                     const std::filesystem::path& folder);

}  // namespace zorvane::platform
