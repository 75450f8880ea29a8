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
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>

namespace zorvane::platform {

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
};

// The message a command answers when the page hands it a path the user did not choose.
inline constexpr const char* path_not_granted_message = "this path was not chosen in this session";

}  // namespace zorvane::platform
