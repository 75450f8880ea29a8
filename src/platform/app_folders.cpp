/*
 * Works out where the application's data, logs and cache belong, from an explicit folder or from
 * the environment, without touching the disk to create anything. The XDG variable is tried first
 * and HOME second, and failures come back as message texts for the caller to show.
 */
#include "src/platform/app_folders.h"

#include <cstdlib>

#include "src/util/app_version.h"

namespace zorvane::platform {
namespace {

// A variable that is unset, empty or relative counts as missing, so the caller moves on to its
// next choice: XDG_DATA_HOME=data with HOME=/home/user gives a folder under
// /home/user/.local/share.
std::optional<std::filesystem::path> absolute_from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    std::filesystem::path path(value);
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace

std::expected<AppFolders, std::string> resolve_app_folders(
    const std::optional<std::filesystem::path>& data_override) {
    std::filesystem::path data;
    if (data_override) {
        // An empty path names no folder (and the library throws on it).
        if (data_override->empty()) {
            return std::unexpected(std::string("the data folder given is empty"));
        }
        std::error_code error;
        // A relative override is resolved against the current directory, and the identifier is not
        // appended: "store" given in /srv means /srv/store, with logs in /srv/store/logs. The
        // error code overload turns a failure into a returned message instead of an exception.
        data = std::filesystem::absolute(*data_override, error);
        if (error) {
            return std::unexpected("the data folder " + data_override->string() +
                                   " cannot be named: " + error.message());
        }
    } else if (auto xdg = absolute_from_environment("XDG_DATA_HOME")) {
        data = *xdg / util::app_identifier;
    } else if (auto home = absolute_from_environment("HOME")) {
        data = *home / ".local" / "share" / util::app_identifier;
    } else {
        return std::unexpected(
            std::string("no per-user data folder: neither XDG_DATA_HOME nor HOME is set"));
    }
    return AppFolders{data, data / "logs"};
}

std::expected<std::filesystem::path, std::string> resolve_cache_folder() {
    if (auto xdg = absolute_from_environment("XDG_CACHE_HOME")) {
        return *xdg / util::app_identifier;
    }
    if (auto home = absolute_from_environment("HOME")) {
        return *home / ".cache" / util::app_identifier;
    }
    return std::unexpected(
        std::string("no per-user cache folder: neither XDG_CACHE_HOME nor HOME is set"));
}

}  // namespace zorvane::platform
