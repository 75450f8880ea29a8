/*
 * Remembers folders in a set guarded by a mutex and compares folder texts in one normal form,
 * worked out from the text alone without looking at the disk.
 */
#include "src/import_export/known_data_folders.h"

namespace zorvane::import_export {
namespace {

std::filesystem::path normal_form(std::string_view folder) {
    auto normal = std::filesystem::path(folder).lexically_normal();
    // "a/b/" keeps its trailing separator when normalised and so has no file name; its parent is
    // "a/b". A bare root such as "/" has no relative part and stays as it is.
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

}  // namespace

void KnownDataFolders::remember(std::string_view folder) {
    if (folder.empty()) {
        return;
    }
    const std::lock_guard guard(lock_);
    folders_.insert(normal_form(folder));
}

bool KnownDataFolders::contains(std::string_view folder) const {
    if (folder.empty()) {
        return false;
    }
    const auto normal = normal_form(folder);
    const std::lock_guard guard(lock_);
    return folders_.contains(normal);
}

bool same_folder_text(std::string_view left, std::string_view right) {
    return !left.empty() && !right.empty() && normal_form(left) == normal_form(right);
}

}  // namespace zorvane::import_export
