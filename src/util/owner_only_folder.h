// Creating the folders that hold books, documents, tokens and logs so that only the
// owning user can enter them.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace zorvane::util {

// Creates `folder` with mode 0700 when it is missing (missing parents get the usual
// mode). An existing folder is left as it is. The error is the system's description.
[[nodiscard]] std::expected<void, std::string> create_owner_only_folder(
    const std::filesystem::path& folder);

// Takes group and other access away from an existing folder or regular file that the
// running user owns, setting `mode` (0700 for a folder, 0600 for a file). Links, missing
// paths and what somebody else owns are left alone. Answers the mode it had when it was
// changed, nothing otherwise.
[[nodiscard]] std::optional<mode_t> restrict_to_owner(const std::filesystem::path& path, mode_t mode);

}  // namespace zorvane::util
