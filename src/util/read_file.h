// Reading a whole file into memory.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace zorvane::util {

// The file's bytes; fails with the system's description of the failed open or read.
[[nodiscard]] std::expected<std::string, std::string> read_whole_file(
    const std::filesystem::path& path);

struct FileReadFailure {
    // Set when a system call failed.
    int error_number = 0;
    // Set when the file held more than the allowed bytes; `bytes_seen` is then its size
    // (or what had been read when it grew past the limit).
    bool too_large = false;
    std::uint64_t bytes_seen = 0;
    // Set when the path names something other than a regular file (`is_folder` for a
    // folder, whose reason is the system's EISDIR text).
    bool not_regular = false;
    bool is_folder = false;

    // The system's description, "not a regular file", or "the file is larger than {limit}
    // bytes ({size} bytes)".
    [[nodiscard]] std::string reason(std::uint64_t limit) const;
};

// Reads the whole open file, but never more than `max_bytes` + 1 bytes: a file that
// grows after its size was checked cannot exhaust memory.
[[nodiscard]] std::expected<std::string, FileReadFailure> read_descriptor_bytes(
    int descriptor, std::uint64_t max_bytes);

// Reads an open file that must be a regular file of at most `max_bytes` bytes (its type and
// size checked on the descriptor first), as read_regular_file does.
[[nodiscard]] std::expected<std::string, FileReadFailure> read_regular_descriptor(
    int descriptor, std::uint64_t max_bytes);

// Reads a file that must be a regular file of at most `max_bytes` bytes. A folder, FIFO,
// socket or device is refused at once without waiting on it (the open does not wait for
// a writer, and the type is checked again on what was opened); a file larger than the
// limit is refused by its size before it is read.
[[nodiscard]] std::expected<std::string, FileReadFailure> read_regular_file(
    const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace zorvane::util
