/*
 * Keeps what the user chose as two sets of paths, as named and as the system reached them, with an
 * open descriptor for each folder concerned, and opens later requests through those descriptors. A
 * request passes through granted_place, which asks both sets, finds the chosen folder and hands
 * out a duplicate of its descriptor with the rest of the path; open_beneath then walks that rest.
 * lock_ guards both sets and the descriptor map, and paths are resolved before it is taken. With
 * no grants object, the opening functions use the path as it was given.
 */
#include "src/platform/path_grants.h"

#include <cerrno>
#include <cstdint>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include "src/util/paths.h"
#include "src/util/system_error.h"

namespace zorvane::platform {
namespace {

std::optional<std::filesystem::path> normal_absolute(const std::filesystem::path& path) {
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    auto normal = path.lexically_normal();
    // "/a/b/" and "/a/b" name the same folder.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        // lexically_normal keeps a trailing slash, so "/a/b/" ends in an empty file name and its
        // parent_path is "/a/b". The root has no file name either, and is left alone.
        normal = normal.parent_path();
    }
    return normal;
}

#ifndef RESOLVE_BENEATH
// The kernel reads this layout directly and is told its size by the call's last argument, so the
// order and width of the fields must stay as they are.
struct open_how {
    std::uint64_t flags;
    std::uint64_t mode;
    std::uint64_t resolve;
};
constexpr std::uint64_t RESOLVE_NO_SYMLINKS = 0x04;
constexpr std::uint64_t RESOLVE_BENEATH = 0x08;
#endif
#ifndef SYS_openat2
constexpr long SYS_openat2 = 437;
#endif

// `relative` opened beneath `folder`: no link is followed and nothing outside the folder is
// reached ("..", absolute paths and links all fail). A link met on the way is a place the
// user did not choose.
std::expected<util::FileDescriptor, ChosenPathFailure> open_beneath(
    int folder, const std::filesystem::path& relative, int flags) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // Unlike open, openat2 fails with EINVAL when a mode comes without a flag that creates a file,
    // so it stays 0 then. The umask still narrows 0666.
    how.mode = (flags & O_CREAT) != 0 ? 0666 : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long opened = -1;
    // EAGAIN: a rename elsewhere raced the walk; the kernel asks for another try.
    for (int attempt = 0; attempt < 8; ++attempt) {
        opened = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
        // Success or any other error ends the loop at once. After eight tries the last errno is
        // still in place for the checks below.
        if (opened >= 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    if (opened < 0) {
        // ELOOP means a link was met, EXDEV that a step would have left the folder. Both count as
        // a place the user did not choose, not as a system error.
        if (errno == ELOOP || errno == EXDEV) {
            return std::unexpected(ChosenPathFailure{.not_granted = true});
        }
        return std::unexpected(ChosenPathFailure{.error_number = errno});
    }
    return util::FileDescriptor(static_cast<int>(opened));
}

// The folder as reached, opened to stand for it while this run lasts.
std::shared_ptr<const util::FileDescriptor> open_chosen_folder(const std::filesystem::path& folder) {
    // O_PATH needs no read permission on the folder. The descriptor cannot list or read it, but
    // serves as the starting point for openat2.
    auto opened = std::make_shared<const util::FileDescriptor>(
        ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return opened->get() >= 0 ? opened : nullptr;
}

}  // namespace

// A chosen file matches only itself, a chosen folder also everything below it. For "/a/b/c.txt"
// the loop asks for "/a/b", "/a" and "/" in turn.
bool PathGrants::Chosen::holds(const std::filesystem::path& normal) const {
    if (files.contains(normal) || folders.contains(normal)) {
        return true;
    }
    for (auto parent = normal.parent_path(); !parent.empty(); parent = parent.parent_path()) {
        if (folders.contains(parent)) {
            return true;
        }
        // The parent of the root is the root itself, so the loop would never end without this.
        if (parent == parent.root_path()) {
            break;
        }
    }
    return false;
}

void PathGrants::grant_file(const std::filesystem::path& path) {
    if (const auto normal = normal_absolute(path)) {
        // A file whose place cannot be told is granted by name only, which grants no path.
        const auto reached = util::path_as_reached(path);
        // Done before lock_ is taken, so a slow file system does not hold up checks on other
        // threads.
        const auto opened = reached ? open_chosen_folder(reached->parent_path()) : nullptr;
        const std::lock_guard guard(lock_);
        given_.files.insert(*normal);
        if (reached) {
            reached_.files.insert(*reached);
        }
        // A folder that cannot be opened grants by name only: nothing is opened through it.
        if (opened) {
            // The key is the reached folder, which granted_place looks up again. A folder already
            // in the map keeps its first descriptor when a second file is chosen from it.
            opened_.try_emplace(reached->parent_path(), opened);
        }
    }
}

void PathGrants::grant_folder(const std::filesystem::path& path) {
    if (const auto normal = normal_absolute(path)) {
        const auto reached = util::path_as_reached(path);
        const auto opened = reached ? open_chosen_folder(*reached) : nullptr;
        const std::lock_guard guard(lock_);
        given_.folders.insert(*normal);
        if (reached) {
            reached_.folders.insert(*reached);
        }
        if (opened) {
            opened_.try_emplace(*reached, opened);
        }
    }
}

bool PathGrants::is_granted(std::string_view path) const {
    // A system call ends the name at the first NUL, so the path checked and the path opened could
    // differ.
    if (util::path_holds_nul(path)) {
        return false;
    }
    const std::filesystem::path given(path);
    const auto normal = normal_absolute(given);
    if (!normal) {
        return false;
    }
    // Asked of the file system outside the lock.
    const auto reached = util::path_as_reached(given);
    const std::lock_guard guard(lock_);
    // Both must hold: with "/a" chosen and "/a/x" a link to "/b/y", the name lies inside "/a" but
    // the reached path does not, so the answer is no.
    return given_.holds(*normal) && reached && reached_.holds(*reached);
}

std::optional<GrantedPlace> PathGrants::granted_place(std::string_view path) const {
    // is_granted takes lock_ itself and the mutex is not recursive, so this call must stay ahead
    // of the guard below.
    if (!is_granted(path)) {
        return std::nullopt;
    }
    // Resolved anew, as is_granted answers only yes or no. The lookups below test this second
    // result against reached_ themselves, so a path that has since moved out of the chosen places
    // yields nothing.
    const auto reached = util::path_as_reached(std::filesystem::path(path));
    if (!reached) {
        return std::nullopt;
    }
    const std::lock_guard guard(lock_);
    const auto place = [&](const std::filesystem::path& folder,
                           std::filesystem::path relative) -> std::optional<GrantedPlace> {
        const auto opened = opened_.find(folder);
        if (opened == opened_.end()) {
            return std::nullopt;
        }
        // The caller owns this duplicate, so its use does not depend on the map or the lock. The
        // CLOEXEC form keeps it from passing to a program started meanwhile.
        util::FileDescriptor copy(::fcntl(opened->second->get(), F_DUPFD_CLOEXEC, 0));
        if (copy.get() < 0) {
            return std::nullopt;
        }
        return GrantedPlace{std::move(copy), std::move(relative)};
    };
    if (reached_.files.contains(*reached)) {
        return place(reached->parent_path(), reached->filename());
    }
    // Climbs from the path itself to the nearest chosen folder. With "/a" chosen and "/a/b/c.txt"
    // reached, it stops at "/a" and the relative part is "b/c.txt".
    for (auto folder = *reached; !folder.empty(); folder = folder.parent_path()) {
        if (reached_.folders.contains(folder)) {
            return place(folder, folder == *reached ? std::filesystem::path(".")
                                                    : reached->lexically_relative(folder));
        }
        if (folder == folder.root_path()) {
            break;
        }
    }
    return std::nullopt;
}

std::string ChosenPathFailure::message() const {
    return not_granted ? std::string(path_not_granted_message) : util::describe_errno(error_number);
}

std::expected<util::FileDescriptor, ChosenPathFailure> open_chosen_path(const PathGrants* grants,
                                                                        std::string_view path,
                                                                        int flags) {
    if (util::path_holds_nul(path)) {
        return std::unexpected(ChosenPathFailure{.error_number = EINVAL});
    }
    if (grants == nullptr) {
        // The copy supplies the closing NUL that a string_view does not promise.
        util::FileDescriptor opened(::open(std::string(path).c_str(), flags | O_CLOEXEC));
        if (opened.get() < 0) {
            return std::unexpected(ChosenPathFailure{.error_number = errno});
        }
        return opened;
    }
    auto place = grants->granted_place(path);
    if (!place) {
        return std::unexpected(ChosenPathFailure{.not_granted = true});
    }
    auto opened = open_beneath(place->folder.get(), place->relative, flags);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    return std::move(*opened);
}

std::filesystem::path ChosenWritePlace::folder_path() const {
    return std::filesystem::path("/proc/self/fd") / std::to_string(folder.get());
}

std::expected<ChosenWritePlace, ChosenPathFailure> chosen_write_place(const PathGrants* grants,
                                                                      std::string_view path,
                                                                      bool create_folders) {
    if (util::path_holds_nul(path)) {
        return std::unexpected(ChosenPathFailure{.error_number = EINVAL});
    }
    const auto directory_flags = O_RDONLY | O_DIRECTORY;
    if (grants == nullptr) {
        const std::filesystem::path target{std::string(path)};
        // A bare file name such as "out.txt" has an empty parent, which open would refuse; "."
        // means the current folder.
        const auto parent =
            target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
        if (create_folders) {
            std::error_code error;
            std::filesystem::create_directories(parent, error);
            if (error) {
                return std::unexpected(ChosenPathFailure{.error_number = error.value()});
            }
        }
        util::FileDescriptor folder(::open(parent.c_str(), directory_flags | O_CLOEXEC));
        if (folder.get() < 0) {
            return std::unexpected(ChosenPathFailure{.error_number = errno});
        }
        return ChosenWritePlace{std::move(folder), target.filename().string()};
    }
    auto place = grants->granted_place(path);
    if (!place) {
        return std::unexpected(ChosenPathFailure{.not_granted = true});
    }
    // The path is the chosen folder itself, so there is no file name to write to.
    if (place->relative == ".") {
        return std::unexpected(ChosenPathFailure{.error_number = EISDIR});
    }
    // Down to the folder that holds the file, one name at a time beneath the chosen one.
    auto folder = open_beneath(place->folder.get(), ".", directory_flags);
    // For "x/y/f.txt" this opens "x", then "y" from the descriptor of "x". For "f.txt" the parent
    // is empty and the chosen folder itself is the result.
    for (const auto& name : place->relative.parent_path()) {
        if (!folder) {
            break;
        }
        // EEXIST is no failure here: if the name is taken by a file or a link instead of a folder,
        // the open below refuses it.
        if (create_folders && ::mkdirat(folder->get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
            return std::unexpected(ChosenPathFailure{.error_number = errno});
        }
        folder = open_beneath(folder->get(), name, directory_flags);
    }
    if (!folder) {
        return std::unexpected(folder.error());
    }
    return ChosenWritePlace{std::move(*folder), place->relative.filename().string()};
}

}  // namespace zorvane::platform
