// Reading a whole file into memory.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace zorvane::util {

// The file's bytes; fails with the system's description of the failed open or read.
[[nodiscard]] std::expected<std::string, std::string> read_whole_file(
    const std::filesystem::path& path);

}  // namespace zorvane::util
