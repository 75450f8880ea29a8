// The application log: two files of JSON lines ("sablewick.log" for application events
// and TallyPrime calls, "books-sync.log" for book synchronisation and window events) in
// the log folder, each rotated to .1.log and .2.log once it reaches 10 MiB.
//
// An AppLog owns its write-once folder slot and one lock that every write takes around
// rotation, opening and appending, so lines of concurrent writers never interleave and
// no line lands in a file that is being renamed. Writing never fails towards the caller:
// a log that cannot be written must not disturb the work being logged. Any thread may
// call any member.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvane::applog {

inline constexpr std::string_view app_log_file = "sablewick.log";
inline constexpr std::string_view sync_log_file = "books-sync.log";
inline constexpr std::uintmax_t rotation_threshold_bytes = 10 * 1024 * 1024;
inline constexpr std::string_view log_not_ready_message = "The log folder is not ready.";

class AppLog {
  public:
    AppLog() = default;
    AppLog(const AppLog&) = delete;
    AppLog& operator=(const AppLog&) = delete;

    // Fills the folder slot. The first call wins; later calls change nothing and return false.
    bool set_folder(std::filesystem::path folder);

    // The folder, or nothing while the log is not ready.
    [[nodiscard]] std::optional<std::filesystem::path> folder() const;

    // Appends one line to `file_name` in the folder; drops it while the log is not ready.
    void append(std::string_view file_name, std::string_view level, std::string_view source,
                std::string_view message, const std::optional<nlohmann::json>& data = std::nullopt);

  private:
    std::atomic<bool> ready_{false};
    std::filesystem::path folder_;
    mutable std::mutex write_lock_;
};

// The one log of the process.
[[nodiscard]] AppLog& process_app_log();

// Appends a line to the process's log (see AppLog::append).
void append_log_line(std::string_view file_name, std::string_view level, std::string_view source,
                     std::string_view message,
                     const std::optional<nlohmann::json>& data = std::nullopt);

// One log line without its line feed: keys sorted by bytes at every depth, compact,
// non-ASCII written as UTF-8, invalid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string format_log_line(std::string_view at, std::string_view level,
                                          std::string_view source, std::string_view message,
                                          const std::optional<nlohmann::json>& data);

// Rotates `file_name` in `folder` when it holds `threshold` bytes or more: .1 becomes .2,
// the file becomes .1. Failed renames are ignored.
void rotate_if_needed(const std::filesystem::path& folder, std::string_view file_name,
                      std::uintmax_t threshold = rotation_threshold_bytes);

// Creates the log folder, fills the slot and writes "started" with the version. A folder
// that cannot be created leaves the log not ready.
void init_applog(AppLog& log, const std::filesystem::path& log_folder, std::string_view version);

}  // namespace zorvane::applog
