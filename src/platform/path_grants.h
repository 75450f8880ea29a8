// The files and folders the user chose in this run, through a file dialog or by dropping
// them on the window. A path the page hands to a command that reads or writes files must
// be one of them (or lie inside a chosen folder), so a page cannot reach any other file of
// the user. Nothing is kept across runs. The command line is the user's own hand and is
// not checked against grants.
//
// A path is granted when its absolute, lexically normal form ("a/./b/../c" is "a/c") is
// chosen or inside a chosen folder, and also where the system arrives through it (its
// links resolved, see util::path_as_reached) is a chosen file, or inside a chosen folder,
// as they were resolved when chosen. So a link inside a chosen folder that leads out of
// it grants nothing, and one that stays inside works as the file it names. Relative paths
// are never granted. Any thread may call any member.
//
// A check by name and a later open by name could meet different files (a name swapped for
// a link in between). So a chosen folder, and the folder holding a chosen file, is opened
// when chosen, and a granted path is opened only relative to that descriptor, where it was
// reached, with no link followed and nothing above the folder reachable (openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS): open_chosen_path and chosen_write_place.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "src/util/file_descriptor.h"

namespace zorvane::platform {

// A granted path as opened beneath what the user chose: `folder` is a chosen folder (or
// the one holding a chosen file) and `relative` the path below it, free of links and "..",
// "." for the folder itself.
struct GrantedPlace {
    util::FileDescriptor folder;
    std::filesystem::path relative;
};

class PathGrants {
  public:
    PathGrants() = default;
    PathGrants(const PathGrants&) = delete;
    PathGrants& operator=(const PathGrants&) = delete;

    // A file chosen in an open or save dialog, or dropped.
    void grant_file(const std::filesystem::path& path);
    // A folder chosen in a folder dialog: everything inside it is granted too.
    void grant_folder(const std::filesystem::path& path);

    [[nodiscard]] bool is_granted(std::string_view path) const;

    // Where a granted path lies now, beneath the descriptor of what was chosen; nothing
    // when the path is not granted.
    [[nodiscard]] std::optional<GrantedPlace> granted_place(std::string_view path) const;

  private:
    // The chosen paths as given, and as the system reached them when they were chosen.
    struct Chosen {
        std::set<std::filesystem::path> files;
        std::set<std::filesystem::path> folders;
        [[nodiscard]] bool holds(const std::filesystem::path& normal) const;
    };
    mutable std::mutex lock_;
    Chosen given_;
    Chosen reached_;
    // The reached folders, and the folders holding the reached files, opened when chosen.
    std::map<std::filesystem::path, std::shared_ptr<const util::FileDescriptor>> opened_;
};

// The message a command answers when the page hands it a path the user did not choose.
inline constexpr const char* path_not_granted_message = "this path was not chosen in this session";

// Why a chosen path could not be opened: not granted (from the page), or the system's error.
struct ChosenPathFailure {
    bool not_granted = false;
    int error_number = 0;
    // path_not_granted_message, or the system's description of the error.
    [[nodiscard]] std::string message() const;
};

// Opens `path` with `flags` (open(2)'s; O_CLOEXEC is added). From the page (`grants` set)
// only a granted path, relative to what was chosen, with no link followed on the way; a
// path changed into a link since the check is refused as not granted. From the command
// line (`grants` null) the path as given.
[[nodiscard]] std::expected<util::FileDescriptor, ChosenPathFailure> open_chosen_path(
    const PathGrants* grants, std::string_view path, int flags);

// The place a write of a chosen path goes: the folder that will hold the file, opened, and
// the file's name in it. The folder is addressed through its descriptor (folder_path), so
// a later swap of a name above it cannot move the write.
struct ChosenWritePlace {
    util::FileDescriptor folder;
    std::string name;
    // A path naming the opened folder itself ("/proc/self/fd/N"), for writers that take a
    // path; valid while this place lives.
    [[nodiscard]] std::filesystem::path folder_path() const;
    [[nodiscard]] std::filesystem::path target_path() const { return folder_path() / name; }
};

// Where a write of `path` goes, as open_chosen_path checks it; with `create_folders`, the
// missing folders on the way are made first (beneath what was chosen, from the page).
[[nodiscard]] std::expected<ChosenWritePlace, ChosenPathFailure> chosen_write_place(
    const PathGrants* grants, std::string_view path, bool create_folders);

}  // namespace zorvane::platform
