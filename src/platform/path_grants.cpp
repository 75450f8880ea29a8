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

void PathGrants::grant_file(const std::filesystem::path& path) {
    if (const auto normal = normal_absolute(path)) {
        const std::lock_guard guard(lock_);
        files_.insert(*normal);
    }
}

void PathGrants::grant_folder(const std::filesystem::path& path) {
    if (const auto normal = normal_absolute(path)) {
        const std::lock_guard guard(lock_);
        folders_.insert(*normal);
    }
}

bool PathGrants::is_granted(std::string_view path) const {
    if (util::path_holds_nul(path)) {
        return false;
    }
    const auto normal = normal_absolute(std::filesystem::path(path));
    if (!normal) {
        return false;
    }
    const std::lock_guard guard(lock_);
    if (files_.contains(*normal) || folders_.contains(*normal)) {
        return true;
    }
    for (auto parent = normal->parent_path(); !parent.empty(); parent = parent.parent_path()) {
        if (folders_.contains(parent)) {
            return true;
        }
        if (parent == parent.root_path()) {
            break;
        }
    }
    return false;
}

}  // namespace zorvane::platform
