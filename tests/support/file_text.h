// Reading and writing whole files in tests.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zorvane::testing {

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as "", the same as an
// empty one.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream out;
    out << file.rdbuf();
    return out.str();
}

// Replaces what the file held. The stream is flushed and closed on return, so the bytes can be
// read back at once.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// How many entries a folder holds (temporary files included).
inline std::size_t entries_in(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator{}));
}

// Line ends are dropped, and a final newline adds no empty line: "a\nb\n" gives two lines. A '\r'
// before the newline stays.
inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace zorvane::testing
