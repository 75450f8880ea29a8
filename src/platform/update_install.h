// An installed copy of the program and how an update is put into it.
//
// An installed copy is a folder R holding R/versions/<version>/ with the three programs and
// R/current, a link whose text is "versions/<version>". The user starts R/current/zorvane.
// Any other copy (a build tree) is not installed: it never updates.
//
// Installing version V (the download itself is the updater's; it lands in
// R/versions/.incoming-<random>.zip):
//   1. the package is unpacked into R/versions/.incoming-<random>/ and that folder renamed
//      to R/versions/V;
//   2. a new link R/current.new is renamed over R/current: that one rename switches all
//      three programs, and a crash before it leaves the old copy whole;
//   3. version folders other than V and the running one, and ".incoming-*" leftovers, are
//      removed.
// An flock on R/.update-lock keeps two programs from installing at once. Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/util/file_descriptor.h"

namespace zorvane::platform {

struct InstalledCopy {
    std::filesystem::path root;
    // The name of the version folder the running program lies in.
    std::string running_version;
};

// The installed copy a program at `program` (a resolved path, as /proc/self/exe reads)
// belongs to, or nothing when it lies elsewhere.
[[nodiscard]] std::optional<InstalledCopy> installed_copy_of(const std::filesystem::path& program);

// The running program's installed copy, or nothing.
[[nodiscard]] std::optional<InstalledCopy> running_installed_copy();

// The program a restart starts: R/current/<the program's name> for an installed copy, so a
// restart after an update runs the new version; else the program itself.
[[nodiscard]] std::filesystem::path restart_program_path(const std::filesystem::path& program);

// Held while one program installs into R; released when destroyed.
class UpdateLock {
  public:
    // Fails at once with "an update is already being installed" when another holds it.
    [[nodiscard]] static std::expected<UpdateLock, std::string> acquire(const std::filesystem::path& root);

  private:
    explicit UpdateLock(util::FileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
    util::FileDescriptor descriptor_;
};

// A new, unused name "R/versions/.incoming-<random>" (the caller adds ".zip" for the
// download).
[[nodiscard]] std::filesystem::path incoming_path(const InstalledCopy& copy);

struct InstallHooks {
    // Runs just before the switch; false stops the install there, as a crash would.
    std::function<bool()> before_switch;
};

// Steps 1 to 3 for a package already verified and checked to be `version`. The caller holds
// the UpdateLock. On failure R/current is unchanged; leftovers go at the next install.
[[nodiscard]] std::expected<void, std::string> install_update(const InstalledCopy& copy,
                                                              const std::filesystem::path& package,
                                                              std::string_view version,
                                                              const InstallHooks& hooks = {});

// Step 3 alone: removes version folders other than `keep` and the running one, and every
// ".incoming-*". Failures are left for the next time.
void remove_old_versions(const InstalledCopy& copy, std::string_view keep);

}  // namespace zorvane::platform
