// Replacing a file's content without ever leaving a half-written file behind: the bytes
// go to a uniquely named temporary file in the same folder, are flushed to disk, and the
// temporary file is renamed over the target. Concurrent writers of one target each use
// their own temporary file; the last rename wins and the file is always whole.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace zorvane::util {

struct AtomicWriteOptions {
    // Permission bits of a newly written file (the umask still applies).
    mode_t mode = 0666;
    // Whether to flush file and folder to disk before returning.
    bool sync = true;
};

// Writes `bytes` to `target`. The folder must exist. On failure the target is untouched,
// the temporary file is removed, and the error is the system's description.
[[nodiscard]] std::expected<void, std::string> write_file_atomically(
    const std::filesystem::path& target, std::string_view bytes, AtomicWriteOptions options = {});

}  // namespace zorvane::util
