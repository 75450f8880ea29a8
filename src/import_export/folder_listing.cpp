/*
 * Turns a directory stream into a vector of entries by asking the system about each name without
 * following links. list_folder opens the path and hands the descriptor to list_open_folder, which
 * reads through a duplicate, so each function closes what it opened. In a failure, at_open
 * separates a folder that could not be opened from an entry that could not be read. The path
 * checks at the end do not use the listing and report any stat failure as false.
 */
#include "src/import_export/folder_listing.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/util/system_error.h"

namespace zorvane::import_export {
namespace {

EntryKind kind_of(mode_t mode) {
    if (S_ISLNK(mode)) {
        return EntryKind::symbolic_link;
    }
    if (S_ISDIR(mode)) {
        return EntryKind::folder;
    }
    if (S_ISREG(mode)) {
        return EntryKind::regular_file;
    }
    return EntryKind::other;
}

FolderListingFailure entry_failure(int error_number) {
    return FolderListingFailure{false, util::describe_errno(error_number)};
}

}  // namespace

std::expected<std::vector<FolderEntry>, FolderListingFailure> list_open_folder(
    int descriptor, UnreadableEntries unreadable) {
    // The stream gets a descriptor of its own, so closing it leaves the caller's open.
    const int own = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        return std::unexpected(FolderListingFailure{true, util::describe_errno(errno)});
    }
    // On success the stream owns the duplicate, and closedir closes it.
    DIR* stream = ::fdopendir(own);
    if (stream == nullptr) {
        // close may overwrite errno, so the fdopendir error is saved first. A failed fdopendir
        // does not take over the descriptor, hence the close.
        const int error_number = errno;
        ::close(own);
        return std::unexpected(FolderListingFailure{true, util::describe_errno(error_number)});
    }
    // A duplicated descriptor shares its position: start at the beginning whatever the
    // caller did with it before.
    ::rewinddir(stream);
    std::vector<FolderEntry> entries;
    std::expected<std::vector<FolderEntry>, FolderListingFailure> result;
    while (true) {
        // readdir returns null both at the end and on an error, and errno alone tells them apart.
        // A value left by an earlier call, such as a skipped fstatat failure, must be cleared
        // before each read.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno != 0 && unreadable == UnreadableEntries::fail) {
                result = std::unexpected(entry_failure(errno));
            }
            break;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        struct stat status {};
        if (::fstatat(::dirfd(stream), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (unreadable == UnreadableEntries::skip) {
                continue;
            }
            result = std::unexpected(entry_failure(errno));
            break;
        }
        FolderEntry listed{std::string(name), kind_of(status.st_mode), 0};
        if (listed.kind == EntryKind::regular_file) {
            listed.size = static_cast<std::uint64_t>(status.st_size);
        }
        entries.push_back(std::move(listed));
    }
    ::closedir(stream);
    // result starts out holding an empty vector, so it tests true unless the loop stored an error;
    // entries gathered before an error are dropped.
    if (result) {
        result = std::move(entries);
    }
    return result;
}

std::expected<std::vector<FolderEntry>, FolderListingFailure> list_folder(
    const std::filesystem::path& folder, UnreadableEntries unreadable) {
    // O_DIRECTORY makes the open fail for anything but a folder.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::unexpected(FolderListingFailure{true, util::describe_errno(errno)});
    }
    auto entries = list_open_folder(descriptor, unreadable);
    ::close(descriptor);
    return entries;
}

bool anything_at(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool names_folder(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool names_regular_file(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace zorvane::import_export
