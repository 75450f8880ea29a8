// Creating the folders that hold books, documents, tokens and logs so that only the
// owning user can enter them.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace zorvane::util {

// Creates `folder` with mode 0700 when it is missing (missing parents get the usual
// mode). An existing folder is left as it is. The error is the system's description.
[[nodiscard]] std::expected<void, std::string> create_owner_only_folder(
    const std::filesystem::path& folder);

}  // namespace zorvane::util
