// Saving a text the user chose to save, at the path the user chose.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zorvane::util {

// Trims the path; creates missing parent folders; replaces the file's content atomically,
// so a failure half-way leaves an existing file as it was. Failures: "dest_path is
// required" for an empty path, else the system's description of the error.
[[nodiscard]] std::expected<void, std::string> write_text_file(std::string_view dest_path,
                                                               std::string_view contents);

}  // namespace zorvane::util
