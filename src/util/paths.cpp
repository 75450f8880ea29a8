/*
 * Turns paths into comparable forms and answers containment questions about them. One resolver
 * falls back to a lexical form when the file system gives an error, while the stricter one gives
 * nothing instead. The containment test looks only at the text, so links have to be resolved
 * before it is called.
 */
#include "src/util/paths.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <system_error>

namespace zorvane::util {
namespace {

// The lexically normal form without the empty last component a trailing "/" leaves.
std::filesystem::path normal_form(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    // "/a/b/" has an empty file name, so its parent "/a/b" is taken; "/" has no relative part and
    // stays whole.
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

}  // namespace

std::filesystem::path resolved_path(const std::filesystem::path& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error) {
        return normal_form(path);
    }
    auto resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error) {
        return normal_form(absolute);
    }
    return normal_form(resolved);
}

std::optional<std::filesystem::path> path_as_reached(const std::filesystem::path& path) {
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    // The longest leading part that exists, a link that leads nowhere included.
    std::filesystem::path existing = path;
    std::vector<std::filesystem::path> missing;
    // Walks up until something exists, keeping the missing names deepest first. With only "/a"
    // present, "/a/new/x" stores "x" then "new". lstat also stops at a dangling link, which
    // canonical below then refuses.
    while (true) {
        struct stat status {};
        if (::lstat(existing.c_str(), &status) == 0) {
            break;
        }
        if ((errno != ENOENT && errno != ENOTDIR) || existing == existing.root_path()) {
            return std::nullopt;
        }
        // A trailing "/" gives an empty name, which is dropped rather than stored.
        if (existing.has_filename()) {
            missing.push_back(existing.filename());
        }
        existing = existing.parent_path();
    }
    std::error_code error;
    auto reached = std::filesystem::canonical(existing, error);
    if (error) {
        return std::nullopt;
    }
    // What does not exist holds no link: "." and ".." there act as written.
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
        reached /= *name;
    }
    return normal_form(reached);
}

bool path_lies_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto inner = normal_form(path);
    const auto outer = normal_form(folder);
    // Within means that every component of the folder was matched: "/a/b" against "/a/bc" stops at
    // "b", before the folder's end.
    const auto [outer_end, inner_end] =
        std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return outer_end == outer.end();
}

std::optional<std::string_view> last_path_component(std::string_view path) {
    std::string_view last;
    std::size_t start = 0;
    // For "a/b/" the last round starts at the text's end and sees an empty component, so "b" is
    // kept. The result is a view into the caller's text and must not outlive it.
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto component = path.substr(start, end - start);
        if (!component.empty() && component != ".") {
            last = component;
        }
        start = end + 1;
    }
    if (last.empty() || last == "..") {
        return std::nullopt;
    }
    return last;
}

}  // namespace zorvane::util
