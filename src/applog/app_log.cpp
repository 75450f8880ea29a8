/*
 * Builds log entries as single JSON lines and appends them to files that are rotated by size.
 * Entries are dropped until set_folder has filled the folder; after that append formats the line,
 * takes the lock, rotates a full file, then opens and writes. The file is opened anew for each
 * line, so no handle stays on a renamed one. Failures to rotate, open or write are not reported.
 */
#include "src/applog/app_log.h"

#include <fstream>
#include <string>

#include "src/util/clock_time.h"
#include "src/util/text.h"

namespace zorvane::applog {
namespace {

// The size test comes first because size() - 4 would wrap round for a shorter name.
// "books-sync.log" gives "books-sync"; a name without the ending is returned whole.
std::string_view file_stem(std::string_view file_name) {
    if (file_name.size() >= 4 && file_name.substr(file_name.size() - 4) == ".log") {
        return file_name.substr(0, file_name.size() - 4);
    }
    return file_name;
}

std::filesystem::path rotated_path(const std::filesystem::path& folder, std::string_view stem,
                                   int number) {
    return folder / (std::string(stem) + "." + std::to_string(number) + ".log");
}

nlohmann::json text_value(std::string_view text) {
    return nlohmann::json(util::replace_invalid_utf8(text));
}

}  // namespace

bool AppLog::set_folder(std::filesystem::path folder) {
    std::lock_guard guard(write_lock_);
    if (ready_.load()) {
        return false;
    }
    folder_ = std::move(folder);
    // Set last, so a thread that sees ready_ as true finds the folder already stored.
    ready_.store(true);
    return true;
}

std::optional<std::filesystem::path> AppLog::folder() const {
    if (!ready_.load()) {
        return std::nullopt;
    }
    std::lock_guard guard(write_lock_);
    return folder_;
}

void AppLog::append(std::string_view file_name, std::string_view level, std::string_view source,
                    std::string_view message, const std::optional<nlohmann::json>& data) {
    if (!ready_.load()) {
        return;
    }
    // Stamped and formatted before the lock is taken, which keeps the lock short; lines of two
    // threads may therefore land slightly out of time order.
    std::string line =
        format_log_line(util::now_rfc3339_local_millis(), level, source, message, data);
    line.push_back('\n');

    std::lock_guard guard(write_lock_);
    rotate_if_needed(folder_, file_name);
    std::ofstream file(folder_ / std::string(file_name), std::ios::binary | std::ios::app);
    if (file) {
        file.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
}

AppLog& process_app_log() {
    static AppLog log;
    return log;
}

void append_log_line(std::string_view file_name, std::string_view level, std::string_view source,
                     std::string_view message, const std::optional<nlohmann::json>& data) {
    process_app_log().append(file_name, level, source, message, data);
}

std::string format_log_line(std::string_view at, std::string_view level, std::string_view source,
                            std::string_view message, const std::optional<nlohmann::json>& data) {
    // nlohmann's default object keeps its members in a std::map, so keys come out sorted
    // by their bytes at every depth.
    nlohmann::json line = nlohmann::json::object();
    line["at"] = text_value(at);
    if (data && !data->is_null()) {
        line["data"] = *data;
    }
    line["level"] = text_value(level);
    line["message"] = text_value(message);
    line["source"] = text_value(source);
    // text_value has cleaned only the top-level texts; the replace handler covers invalid UTF-8
    // inside data, where the default handler would throw.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void rotate_if_needed(const std::filesystem::path& folder, std::string_view file_name,
                      std::uintmax_t threshold) {
    const auto current = folder / std::string(file_name);
    std::error_code error;
    const auto size = std::filesystem::file_size(current, error);
    // A missing file sets error and needs no rotation. At the default threshold 10485759 bytes
    // stay and 10485760 rotate.
    if (error || size < threshold) {
        return;
    }
    const auto stem = file_stem(file_name);
    // The order matters: moving the current file first would overwrite .1 before it was kept as
    // .2. This rename fails when there is no .1 yet, and the next one runs regardless.
    std::filesystem::rename(rotated_path(folder, stem, 1), rotated_path(folder, stem, 2), error);
    std::filesystem::rename(current, rotated_path(folder, stem, 1), error);
}

void init_applog(AppLog& log, const std::filesystem::path& log_folder, std::string_view version) {
    std::error_code error;
    std::filesystem::create_directories(log_folder, error);
    if (error) {
        return;
    }
    log.set_folder(log_folder);
    log.append(app_log_file, "info", "app", "started",
               nlohmann::json{{"version", std::string(version)}});
}

}  // namespace zorvane::applog
