/*
 * Finds which installed copy a program belongs to and puts a new version into such a copy.
 * install_update drives the sequence: it fills a hidden folder under versions, renames it to the
 * version's name, flushes the folder list, swaps the current link and then deletes what is no
 * longer needed. The order matters, because the link may only come to name a folder whose files
 * and name are already flushed to disk.
 */
#include "src/platform/update_install.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/platform/update_package.h"
#include "src/util/random_id.h"
#include "src/util/system_error.h"

namespace zorvane::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view incoming_prefix = ".incoming-";
constexpr std::string_view versions_folder = "versions";

std::string install_failure(std::string_view step, int error) {
    return "cannot " + std::string(step) + ": " + util::describe_errno(error);
}

std::expected<void, std::string> sync_folder(const fs::path& folder) {
    if (auto flushed = flush_folder(folder); !flushed) {
        return std::unexpected("cannot write the update: " + flushed.error());
    }
    return {};
}

// A version folder's name: no path, no hidden name.
bool is_version_name(std::string_view name) {
    // Refusing a leading dot also keeps ".incoming-" folders from counting as versions, which
    // installed_copy_of and remove_old_versions rely on.
    return !name.empty() && name != "." && name != ".." && !name.starts_with('.') &&
           name.find('/') == std::string_view::npos;
}

// Puts the unpacked folder at versions/V; a folder already there (an earlier install of V
// that did not switch, or whose switch was undone) is moved aside first and removed.
std::expected<void, std::string> place_version(const fs::path& unpacked, const fs::path& target,
                                               const InstalledCopy& copy) {
    if (::rename(unpacked.c_str(), target.c_str()) == 0) {
        return {};
    }
    // A rename replaces an empty folder, so only a filled one gets past this test; POSIX lets
    // either code report it.
    if (errno != EEXIST && errno != ENOTEMPTY) {
        return std::unexpected(install_failure("put the new version in place", errno));
    }
    // The aside name carries the incoming prefix, so if the removal below fails or is never
    // reached, remove_old_versions collects the folder later.
    const auto aside = incoming_path(copy);
    if (::rename(target.c_str(), aside.c_str()) != 0 || ::rename(unpacked.c_str(), target.c_str()) != 0) {
        return std::unexpected(install_failure("put the new version in place", errno));
    }
    std::error_code ignored;
    fs::remove_all(aside, ignored);
    return {};
}

std::expected<void, std::string> switch_current(const fs::path& root, std::string_view version) {
    // A link left behind by a crash would make symlink fail with EEXIST, so the name is cleared
    // first.
    const auto fresh = root / "current.new";
    ::unlink(fresh.c_str());
    // A relative text such as "versions/1.4.0" stays valid when the whole root is moved, and its
    // prefix is what installed_copy_of looks for.
    const std::string text = std::string(versions_folder) + "/" + std::string(version);
    if (::symlink(text.c_str(), fresh.c_str()) != 0) {
        return std::unexpected(install_failure("switch to the new version", errno));
    }
    if (::rename(fresh.c_str(), (root / "current").c_str()) != 0) {
        const int error = errno;
        ::unlink(fresh.c_str());
        return std::unexpected(install_failure("switch to the new version", error));
    }
    return sync_folder(root);
}

}  // namespace

std::optional<InstalledCopy> installed_copy_of(const fs::path& program) {
    // For /opt/z/versions/1.4.0/zorvane the version folder is 1.4.0 and the root is /opt/z. An
    // unresolved /opt/z/current/zorvane fails the test below, because its grandparent is not named
    // versions.
    const auto version_folder = program.parent_path();
    const auto versions = version_folder.parent_path();
    if (versions.filename() != versions_folder || !is_version_name(version_folder.filename().string())) {
        return std::nullopt;
    }
    const auto root = versions.parent_path();
    std::error_code error;
    // Only the link's prefix is tested, not its version: after an update the old program still
    // runs while current already names the new one.
    const auto current = fs::read_symlink(root / "current", error);
    if (error || !current.string().starts_with(std::string(versions_folder) + "/")) {
        return std::nullopt;
    }
    return InstalledCopy{root, version_folder.filename().string()};
}

std::optional<InstalledCopy> running_installed_copy() {
    std::error_code error;
    const auto self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return installed_copy_of(self);
}

fs::path restart_program_path(const fs::path& program) {
    if (const auto copy = installed_copy_of(program)) {
        return copy->root / "current" / program.filename();
    }
    return program;
}

std::expected<UpdateLock, std::string> UpdateLock::acquire(const fs::path& root) {
    const auto path = root / ".update-lock";
    // An flock belongs to the open file description, so a started program that inherited the
    // descriptor would keep the lock held; O_CLOEXEC prevents that.
    util::FileDescriptor descriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (descriptor.get() < 0) {
        return std::unexpected(install_failure("lock the installed copy", errno));
    }
    if (::flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return std::unexpected(std::string("an update is already being installed"));
        }
        return std::unexpected(install_failure("lock the installed copy", errno));
    }
    return UpdateLock(std::move(descriptor));
}

fs::path incoming_path(const InstalledCopy& copy) {
    return copy.root / versions_folder /
           (std::string(incoming_prefix) + util::to_hex(util::secure_random_bytes(8)));
}

std::expected<void, std::string> install_update(const InstalledCopy& copy, const fs::path& package,
                                                std::string_view version, const InstallHooks& hooks) {
    if (!is_version_name(version)) {
        return std::unexpected("the version \"" + std::string(version) + "\" cannot name a folder");
    }
    const auto unpacked = incoming_path(copy);
    if (::mkdir(unpacked.c_str(), 0755) != 0) {
        return std::unexpected(install_failure("unpack the update", errno));
    }
    if (auto written = unpack_update_package(package, unpacked); !written) {
        std::error_code ignored;
        fs::remove_all(unpacked, ignored);
        return written;
    }
    const auto target = copy.root / versions_folder / std::string(version);
    if (auto placed = place_version(unpacked, target, copy); !placed) {
        std::error_code ignored;
        fs::remove_all(unpacked, ignored);
        return placed;
    }
    // Without this flush a power loss could keep the new link but lose the renamed folder it
    // points to.
    if (auto synced = sync_folder(copy.root / versions_folder); !synced) {
        return synced;
    }
    // A stop here leaves the version folder placed but not switched to; installing the same
    // version again then goes through place_version's move aside.
    if (hooks.before_switch && !hooks.before_switch()) {
        return std::unexpected(std::string("the install stopped before the switch"));
    }
    if (auto switched = switch_current(copy.root, version); !switched) {
        return switched;
    }
    remove_old_versions(copy, version);
    return {};
}

void remove_old_versions(const InstalledCopy& copy, std::string_view keep) {
    std::error_code error;
    // When the folder cannot be opened, the iterator starts at its end, so nothing is removed.
    for (const auto& entry : fs::directory_iterator(copy.root / versions_folder, error)) {
        const auto name = entry.path().filename().string();
        const bool leftover = name.starts_with(incoming_prefix);
        // With keep 2.0 and 1.9 running, 1.8 and .incoming-ab are removed, while 2.0, 1.9 and
        // another hidden name such as .cache stay.
        if (!leftover && (name == keep || name == copy.running_version || !is_version_name(name))) {
            continue;
        }
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

}  // namespace zorvane::platform
