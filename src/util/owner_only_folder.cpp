/*
 * Makes a private folder or tightens an existing one; the two calls are independent, so creating
 * over an open folder does not tighten it.
 */
#include "src/util/owner_only_folder.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "src/util/system_error.h"

namespace zorvane::util {

std::expected<void, std::string> create_owner_only_folder(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return {};
    }
    if (folder.has_parent_path()) {
        std::filesystem::create_directories(folder.parent_path(), error);
        if (error) {
            return std::unexpected(describe_system_error(error));
        }
    }
    // The mode is given to mkdir itself, so there is no moment with wider access. EEXIST counts as
    // success because another process may make the folder after the check above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(describe_errno(errno));
    }
    return {};
}

std::optional<mode_t> restrict_to_owner(const std::filesystem::path& path, mode_t mode) {
    struct stat metadata {};
    // lstat describes a link itself, so a link fails the type test. Mode 0755 & 077 leaves 055 and
    // goes on; 0700 leaves 0 and stops.
    if (::lstat(path.c_str(), &metadata) != 0 || metadata.st_uid != ::geteuid() ||
        !(S_ISDIR(metadata.st_mode) || S_ISREG(metadata.st_mode)) || (metadata.st_mode & 077) == 0) {
        return std::nullopt;
    }
    if (::chmod(path.c_str(), mode) != 0) {
        return std::nullopt;
    }
    return static_cast<mode_t>(metadata.st_mode & 07777);
}

}  // namespace zorvane::util
