#include "src/util/owner_only_folder.h"

#include <cerrno>

#include <sys/stat.h>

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
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(describe_errno(errno));
    }
    return {};
}

}  // namespace zorvane::util
