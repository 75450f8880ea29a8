// One level of a folder as the company-folder operations need it: every entry's name, what
// it is without following a link, and a regular file's size. Links are reported as links,
// never looked through, so a caller decides for itself whether to go where one points.
// Pure file-system reads; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace zorvane::import_export {

enum class EntryKind { folder, symbolic_link, regular_file, other };

struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::other;
    // Only for a regular file.
    std::uint64_t size = 0;
};

struct FolderListingFailure {
    // True when the folder itself could not be opened; false when one of its entries could
    // not be read.
    bool at_open = false;
    // The system's description.
    std::string reason;
};

// What to do with an entry whose kind cannot be read (it vanished, or access was lost).
enum class UnreadableEntries { fail, skip };

// The entries of `folder` (a link to a folder is followed) in the system's order, without
// "." and "..".
[[nodiscard]] std::expected<std::vector<FolderEntry>, FolderListingFailure> list_folder(
    const std::filesystem::path& folder, UnreadableEntries unreadable = UnreadableEntries::fail);

// The same for a folder already open as `descriptor`, which stays open and owned by the
// caller.
[[nodiscard]] std::expected<std::vector<FolderEntry>, FolderListingFailure> list_open_folder(
    int descriptor, UnreadableEntries unreadable = UnreadableEntries::fail);

// Whether anything, a dangling link included, has this path. A link is not followed.
[[nodiscard]] bool anything_at(const std::filesystem::path& path);

// Whether the path names a folder, following links.
[[nodiscard]] bool names_folder(const std::filesystem::path& path);

// Whether the path names a regular file, following links.
[[nodiscard]] bool names_regular_file(const std::filesystem::path& path);

}  // namespace zorvane::import_export
