/*
 * Creates the folder, opens its lock file and takes a non-blocking flock, in that order. The open
 * descriptor is the lock, so whichever object owns it owns the folder; -1 marks an object that
 * holds nothing after a move or release.
 */
#include "src/platform/data_folder_lock.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "src/util/owner_only_folder.h"
#include "src/util/system_error.h"

namespace zorvane::platform {

std::expected<DataFolderLock, std::string> DataFolderLock::acquire(
    const std::filesystem::path& data_folder) {
    if (auto created = util::create_owner_only_folder(data_folder); !created) {
        return std::unexpected("the data folder " + data_folder.string() +
                               " cannot be created: " + created.error());
    }
    const auto file = data_folder / data_folder_lock_file;
    // Without O_CLOEXEC a program started by exec would inherit the descriptor and could keep the
    // flock after this process ends.
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return std::unexpected("the lock file " + file.string() +
                               " cannot be opened: " + util::describe_errno(errno));
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close may overwrite errno.
        const int reason = errno;
        ::close(descriptor);
        if (reason == EWOULDBLOCK) {
            return std::unexpected("another Zorvane is already running on the data folder " +
                                   data_folder.string());
        }
        return std::unexpected("the lock file " + file.string() +
                               " cannot be locked: " + util::describe_errno(reason));
    }
    return DataFolderLock(descriptor);
}

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

DataFolderLock::~DataFolderLock() {
    release();
}

void DataFolderLock::release() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        // Makes the destructor's later call do nothing instead of closing a number the system may
        // have reused.
        descriptor_ = -1;
    }
}

}  // namespace zorvane::platform
