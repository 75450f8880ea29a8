// Where a path lies: the resolved form of a path and whether it lies inside a folder. Used
// to keep commands that write files out of the program's own data (the session, the
// databases, the stored documents). Pure functions apart from asking the file system about
// links; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zorvane::util {

// The absolute form of `path` with symbolic links, "." and ".." resolved as far as the path
// exists and the rest normalised lexically. When the file system cannot be asked (a folder
// that may not be searched), the lexically normal absolute form.
[[nodiscard]] std::filesystem::path resolved_path(const std::filesystem::path& path);

// Where the system arrives when it opens or creates `path` (absolute): the links of the part
// that exists resolved, the part that does not exist appended and normalised lexically (it
// holds no link). Nothing when that cannot be told for sure: a link in the path that leads
// nowhere (creating a file there would create the link's target), a path that is not
// absolute, or a folder that may not be searched.
[[nodiscard]] std::optional<std::filesystem::path> path_as_reached(
    const std::filesystem::path& path);

// Whether `path` is `folder` itself or lies inside it, comparing whole components of both
// lexically normal forms ("/a/bc" is not inside "/a/b"; "/a/b/" is "/a/b"). Both should be
// absolute (resolve them first when links matter).
[[nodiscard]] bool path_lies_within(const std::filesystem::path& path,
                                    const std::filesystem::path& folder);

// The last component of a path that names something, as the path's file name is usually
// meant: separators at the end and "." components are skipped ("a/b/" and "a/b/." give
// "b"); nothing when that component is ".." or there is none (an empty path, "/", ".").
[[nodiscard]] std::optional<std::string_view> last_path_component(std::string_view path);

// A NUL character ends a path where the system reads it, so a path text holding one would
// name another file than the one checked ("new\0/../granted/x" is checked as "granted/x"
// and written as "new"). Such paths are refused with this text.
inline constexpr std::string_view path_holds_nul_message = "a path cannot hold a NUL character";

[[nodiscard]] inline bool path_holds_nul(std::string_view path_text) {
    return path_text.find('\0') != std::string_view::npos;
}

}  // namespace zorvane::util
