// What stands at a path, for tests that check a FIFO or a device was left as it is.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>

#include <sys/stat.h>

namespace zorvane::testing {

// The type bits of what stands at `path` (S_IFIFO, S_IFCHR, ...; a link is not followed), 0
// when nothing does.
inline mode_t file_type_at(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

// How many entries the folder holds.
inline std::ptrdiff_t entry_count(const std::filesystem::path& folder) {
    return std::distance(std::filesystem::directory_iterator(folder),
                         std::filesystem::directory_iterator());
}

}  // namespace zorvane::testing
