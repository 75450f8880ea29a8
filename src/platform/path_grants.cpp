#include "src/platform/path_grants.h"

#include <optional>

#include "src/util/paths.h"

namespace zorvane::platform {
namespace {

std::optional<std::filesystem::path> normal_absolute(const std::filesystem::path& path) {
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    auto normal = path.lexically_normal();
    // "/a/b/" and "/a/b" name the same folder.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

}  // namespace

bool PathGrants::Chosen::holds(const std::filesystem::path& normal) const {
    if (files.contains(normal) || folders.contains(normal)) {
        return true;
    }
    for (auto parent = normal.parent_path(); !parent.empty(); parent = parent.parent_path()) {
        if (folders.contains(parent)) {
            return true;
        }
        if (parent == parent.root_path()) {
            break;
        }
    }
    return false;
}

void PathGrants::grant_file(const std::filesystem::path& path) {
    if (const auto normal = normal_absolute(path)) {
        // A file whose place cannot be told is granted by name only, which grants no path.
        const auto reached = util::path_as_reached(path);
        const std::lock_guard guard(lock_);
        given_.files.insert(*normal);
        if (reached) {
            reached_.files.insert(*reached);
        }
    }
}

void PathGrants::grant_folder(const std::filesystem::path& path) {
    if (const auto normal = normal_absolute(path)) {
        const auto reached = util::path_as_reached(path);
        const std::lock_guard guard(lock_);
        given_.folders.insert(*normal);
        if (reached) {
            reached_.folders.insert(*reached);
        }
    }
}

bool PathGrants::is_granted(std::string_view path) const {
    if (util::path_holds_nul(path)) {
        return false;
    }
    const std::filesystem::path given(path);
    const auto normal = normal_absolute(given);
    if (!normal) {
        return false;
    }
    // Asked of the file system outside the lock.
    const auto reached = util::path_as_reached(given);
    const std::lock_guard guard(lock_);
    return given_.holds(*normal) && reached && reached_.holds(*reached);
}

}  // namespace zorvane::platform
