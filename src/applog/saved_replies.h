// Copies of TallyPrime replies kept for inspection in the "replies" folder beside the
// logs, named "replies-<stamp>-<label>.xml"; only the 20 files with the greatest names
// (the newest) stay after each save.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/applog/app_log.h"

namespace zorvane::applog {

inline constexpr std::size_t kept_replies = 20;

// At most 60 characters, each an ASCII letter or digit, "_" or "-"; any other becomes "-".
[[nodiscard]] std::string sanitize_reply_name(std::string_view name);

// Whether the file name's extension (after the last dot) is exactly "xml".
[[nodiscard]] bool has_xml_extension(const std::filesystem::path& path);

// The local time with every ":" and "." replaced by "-": 2026-12-16T09-30-05-123+05-30.
[[nodiscard]] std::string reply_stamp(std::chrono::system_clock::time_point when);

// Saves `text` as a reply and trims the folder. Returns the saved file's full path.
[[nodiscard]] std::expected<std::string, std::string> app_log_save_reply(
    const AppLog& log, std::string_view name, std::string_view text,
    std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace zorvane::applog
