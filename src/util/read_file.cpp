/*
 * Reads files into strings, either without a limit or under a byte limit with a structured
 * failure. The limited path narrows in steps: the path's type is checked, the file is opened, type
 * and size are checked again on the descriptor, and only then are bytes read. The size from fstat
 * can go stale, so the read loop counts for itself. The functions that take a descriptor read from
 * its current position and leave closing to the caller.
 */
#include "src/util/read_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/util/file_descriptor.h"
#include "src/util/system_error.h"

namespace zorvane::util {

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::unexpected(describe_errno(errno));
    }
    std::string bytes;
    struct stat status {};
    // The size only saves reallocations; the loop below reads to the end whatever it says.
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    }
    char buffer[65536];
    for (;;) {
        const auto count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            // A signal interrupted the read before any byte arrived, so it is simply tried again.
            if (errno == EINTR) {
                continue;
            }
            // close may overwrite errno, so the value is saved first.
            const int error_number = errno;
            ::close(descriptor);
            return std::unexpected(describe_errno(error_number));
        }
        if (count == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return bytes;
}

std::string FileReadFailure::reason(std::uint64_t limit) const {
    if (too_large) {
        return "the file is larger than " + std::to_string(limit) + " bytes (" +
               std::to_string(bytes_seen) + " bytes)";
    }
    // A folder falls through to the system text because its error_number is EISDIR. Other
    // non-regular files carry 0, which would describe no error.
    if (not_regular && !is_folder) {
        return "not a regular file";
    }
    return describe_errno(error_number);
}

std::expected<std::string, FileReadFailure> read_descriptor_bytes(int descriptor,
                                                                  std::uint64_t max_bytes) {
    std::string bytes;
    struct stat info {};
    // Only a reservation hint: a failed fstat is ignored, and a size above the limit reserves
    // nothing.
    if (::fstat(descriptor, &info) == 0 && info.st_size > 0 &&
        static_cast<std::uint64_t>(info.st_size) <= max_bytes) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[65536];
    while (true) {
        // Never ask for more than one byte past the limit.
        const auto room = max_bytes - bytes.size() + 1;
        // The extra byte tells a full file from one that is too long. With a limit of 10, a
        // 10-byte file leaves room for 1 and the next read gives 0, so it is returned; a 12-byte
        // file gives 11 bytes and is refused with bytes_seen 11. The size check after each append
        // keeps the subtraction from wrapping.
        const auto wanted = room < sizeof buffer ? static_cast<std::size_t>(room) : sizeof buffer;
        const auto got = ::read(descriptor, buffer, wanted);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(FileReadFailure{.error_number = errno});
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > max_bytes) {
            return std::unexpected(FileReadFailure{.too_large = true, .bytes_seen = bytes.size()});
        }
    }
}

std::expected<std::string, FileReadFailure> read_regular_descriptor(int descriptor,
                                                                    std::uint64_t max_bytes) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        return std::unexpected(FileReadFailure{.error_number = errno});
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(FileReadFailure{.error_number = S_ISDIR(info.st_mode) ? EISDIR : 0,
                                               .not_regular = true,
                                               .is_folder = S_ISDIR(info.st_mode)});
    }
    // The sign is tested before the cast, since a negative size would become a huge unsigned
    // number.
    if (info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        return std::unexpected(FileReadFailure{
            .too_large = true, .bytes_seen = static_cast<std::uint64_t>(info.st_size)});
    }
    return read_descriptor_bytes(descriptor, max_bytes);
}

std::expected<std::string, FileReadFailure> read_regular_file(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes) {
    struct stat info {};
    // Checking by path first means a FIFO or device is normally not even opened. stat follows
    // links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected(FileReadFailure{.error_number = errno});
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(FileReadFailure{.error_number = S_ISDIR(info.st_mode) ? EISDIR : 0,
                                               .not_regular = true,
                                               .is_folder = S_ISDIR(info.st_mode)});
    }
    // The path may name something else by now. O_NONBLOCK keeps the open of a FIFO from waiting
    // for a writer, and O_NOCTTY keeps a terminal from becoming the controlling one.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        return std::unexpected(FileReadFailure{.error_number = errno});
    }
    return read_regular_descriptor(file.get(), max_bytes);
}

}  // namespace zorvane::util
