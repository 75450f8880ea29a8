/*
 * Writes entries from the user interface to one of the two log files and shows those files in the
 * file manager. Both reveals go through reveal_log_file, which needs the folder set by
 * AppLog::set_folder and fails without calling reveal when there is none.
 */
#include "src/applog/log_commands.h"

namespace zorvane::applog {
namespace {

std::expected<void, std::string> reveal_log_file(AppLog& log, std::string_view file_name,
                                                 std::string_view source,
                                                 const RevealFile& reveal) {
    const auto folder = log.folder();
    if (!folder) {
        return std::unexpected(std::string(log_not_ready_message));
    }
    const auto path = *folder / std::string(file_name);
    std::error_code error;
    // The overload with error does not throw, so a failed check counts as a missing file. The
    // append creates the file to give reveal something to select; it reports no failure, so reveal
    // is called either way.
    if (!std::filesystem::exists(path, error)) {
        log.append(file_name, "info", source, "log folder opened");
    }
    return reveal(path);
}

}  // namespace

void app_log(AppLog& log, std::string_view level, std::string_view source, std::string_view message,
             const std::optional<nlohmann::json>& data) {
    log.append(app_log_file, level, source, message, data);
}

void sync_log(AppLog& log, std::string_view level, std::string_view source,
              std::string_view message, const std::optional<nlohmann::json>& data) {
    log.append(sync_log_file, level, source, message, data);
}

std::expected<void, std::string> app_log_reveal(AppLog& log, const RevealFile& reveal) {
    return reveal_log_file(log, app_log_file, "app", reveal);
}

std::expected<void, std::string> sync_log_reveal(AppLog& log, const RevealFile& reveal) {
    return reveal_log_file(log, sync_log_file, "books-sync", reveal);
}

}  // namespace zorvane::applog
