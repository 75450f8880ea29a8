/*
 * Checks the destination path, makes its folder, then hands the text to write_file_atomically;
 * both path checks come before the disk is touched.
 */
#include "src/util/write_text_file.h"

#include <filesystem>

#include "src/util/atomic_file.h"
#include "src/util/paths.h"
#include "src/util/system_error.h"
#include "src/util/text.h"

namespace zorvane::util {

std::expected<void, std::string> write_text_file(std::string_view dest_path,
                                                 std::string_view contents) {
    const auto trimmed = trim_unicode_whitespace(dest_path);
    if (trimmed.empty()) {
        return std::unexpected(std::string("dest_path is required"));
    }
    if (path_holds_nul(trimmed)) {
        return std::unexpected(std::string(path_holds_nul_message));
    }
    const std::filesystem::path path{std::string(trimmed)};
    const auto parent = path.parent_path();
    // A bare name such as "notes.txt" has no parent, and create_directories would report an error
    // for an empty path. Folders that already exist are no error.
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error) {
            return std::unexpected(describe_system_error(error));
        }
    }
    return write_file_atomically(path, contents, user_file_options());
}

}  // namespace zorvane::util
