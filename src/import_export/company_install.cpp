/*
 * Installs a company folder by copying it under a temporary name inside the Data folder and
 * renaming it to its number at the end, so a half-finished copy does not stand under the final
 * name. install_company_data makes its checks, sweeps copies left by earlier runs, then creates,
 * locks, fills and renames its own. The sweep skips a copy it cannot lock, which protects an
 * installation still running. copy_contents walks the tree through open folder descriptors and
 * copy_file_at copies the files; the first failure ends the copy, and the installation then
 * removes the temporary folder.
 */
#include "src/import_export/company_install.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "src/import_export/company_folder_inspection.h"
#include "src/import_export/folder_listing.h"
#include "src/import_export/tally_data_folder.h"
#include "src/util/file_descriptor.h"
#include "src/util/paths.h"
#include "src/util/system_error.h"
#include "src/util/text.h"

namespace zorvane::import_export {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t copy_buffer_size = 256 * 1024;
// Shared by the naming of a new copy and the sweep, which would not find copies made under another
// prefix.
constexpr std::string_view install_copy_prefix = ".Vorlan-import-";
constexpr std::string_view link_not_copied = "symbolic links are not copied";
constexpr std::string_view not_file_or_folder = "not a regular file or folder";

// Has to run before another call can change errno, so where a clean-up follows, the text is kept
// in a local first.
std::string errno_text() { return util::describe_errno(errno); }

std::string copy_failure(const fs::path& entry, const fs::path& target, std::string_view reason) {
    return fmt::format("failed to copy {} → {}: {}", entry.string(), target.string(), reason);
}

// Copies one regular file of the open source folder into the open destination folder,
// with its permission bits. Both names are opened without following a link, so a file
// swapped for a link while the copy runs is refused rather than followed.
std::expected<void, std::string> copy_file_at(int source_folder, int destination_folder,
                                              const std::string& name, const fs::path& entry,
                                              const fs::path& target, std::vector<char>& buffer) {
    // O_NONBLOCK keeps the open from waiting for a writer if the name has become a FIFO since the
    // listing; the type check on the open descriptor then refuses it.
    util::FileDescriptor input(
        ::openat(source_folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (input.get() < 0) {
        return std::unexpected(copy_failure(entry, target, errno_text()));
    }
    struct stat status {};
    if (::fstat(input.get(), &status) != 0) {
        return std::unexpected(copy_failure(entry, target, errno_text()));
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(fmt::format("failed to copy {}: {}", entry.string(), not_file_or_folder));
    }
    // O_EXCL refuses a name that already exists instead of writing into it. The file starts with
    // at most 0600 and gets the source's bits after its last byte, so other users cannot open it
    // half written.
    util::FileDescriptor output(::openat(destination_folder, name.c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (output.get() < 0) {
        return std::unexpected(copy_failure(entry, target, errno_text()));
    }
    while (true) {
        const auto read = ::read(input.get(), buffer.data(), buffer.size());
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(copy_failure(entry, target, errno_text()));
        }
        if (read == 0) {
            break;
        }
        std::size_t written = 0;
        // write may take less than it was given: of 262144 bytes read, 100000 written leaves the
        // next call 162144, starting at offset 100000.
        while (written < static_cast<std::size_t>(read)) {
            const auto step = ::write(output.get(), buffer.data() + written,
                                      static_cast<std::size_t>(read) - written);
            if (step < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return std::unexpected(copy_failure(entry, target, errno_text()));
            }
            written += static_cast<std::size_t>(step);
        }
    }
    // fchmod is not subject to the umask, and the mask 0777 drops the set-user-ID, set-group-ID
    // and sticky bits. The close is checked because some file systems report a failed write only
    // then.
    if (::fchmod(output.get(), status.st_mode & 0777) != 0 || !output.close_now()) {
        return std::unexpected(copy_failure(entry, target, errno_text()));
    }
    return {};
}

// Copies what the open source folder holds into the open, existing destination folder.
// `depth`: how many folders below the copied folder this one lies; a tree that grew deeper
// since it was inspected stops the copy.
std::expected<void, std::string> copy_contents(int source_folder, const fs::path& source,
                                               int destination_folder, const fs::path& destination,
                                               std::vector<char>& buffer, std::size_t depth) {
    // The copied folder is depth 0, so depth 64 is still copied and 65 is refused, the same limit
    // the inspection applies.
    if (depth > max_folder_depth) {
        return std::unexpected(fmt::format("{}: {}", folder_too_deep_message, source.string()));
    }
    auto entries = list_open_folder(source_folder);
    if (!entries) {
        if (entries.error().at_open) {
            return std::unexpected(
                fmt::format("failed to read {}: {}", source.string(), entries.error().reason));
        }
        return std::unexpected(fmt::format("failed to read entry: {}", entries.error().reason));
    }
    // Stops at the first entry that cannot be copied and leaves what was made so far; removing it
    // is up to the caller.
    for (const auto& listed : *entries) {
        const auto entry = source / listed.name;
        const auto target = destination / listed.name;
        switch (listed.kind) {
            case EntryKind::symbolic_link:
                return std::unexpected(fmt::format("failed to copy {}: {}", entry.string(), link_not_copied));
            case EntryKind::other:
                return std::unexpected(
                    fmt::format("failed to copy {}: {}", entry.string(), not_file_or_folder));
            case EntryKind::regular_file:
                if (auto copied = copy_file_at(source_folder, destination_folder, listed.name,
                                               entry, target, buffer);
                    !copied) {
                    return copied;
                }
                break;
            case EntryKind::folder: {
                // The folder gets 0777 less the umask, not the source folder's bits. mkdirat also
                // fails when the name is taken, so nothing is merged into an existing folder.
                if (::mkdirat(destination_folder, listed.name.c_str(), 0777) != 0) {
                    return std::unexpected(
                        fmt::format("failed to create {}: {}", target.string(), errno_text()));
                }
                // Opened relative to the parent's descriptor, so swapping a folder higher up does
                // not redirect the copy. Each level keeps its two descriptors while a subfolder is
                // copied: at depth 64 the 65 levels hold 130.
                util::FileDescriptor inner_source(::openat(
                    source_folder, listed.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (inner_source.get() < 0) {
                    return std::unexpected(
                        fmt::format("failed to read {}: {}", entry.string(), errno_text()));
                }
                util::FileDescriptor inner_destination(
                    ::openat(destination_folder, listed.name.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (inner_destination.get() < 0) {
                    return std::unexpected(
                        fmt::format("failed to create {}: {}", target.string(), errno_text()));
                }
                if (auto copied = copy_contents(inner_source.get(), entry, inner_destination.get(),
                                                target, buffer, depth + 1);
                    !copied) {
                    return copied;
                }
                break;
            }
        }
    }
    return {};
}

// Copies `source` into the folder `destination`, which the caller created.
std::expected<void, std::string> copy_into(const fs::path& source, const fs::path& destination) {
    // No O_NOFOLLOW here, unlike the destination: the source folder may itself be named through a
    // link, which the inspection accepts too. Links inside it are refused.
    util::FileDescriptor source_folder(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (source_folder.get() < 0) {
        return std::unexpected(fmt::format("failed to read {}: {}", source.string(), errno_text()));
    }
    util::FileDescriptor destination_folder(
        ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (destination_folder.get() < 0) {
        return std::unexpected(
            fmt::format("failed to create {}: {}", destination.string(), errno_text()));
    }
    std::vector<char> buffer(copy_buffer_size);
    return copy_contents(source_folder.get(), source, destination_folder.get(), destination, buffer,
                         0);
}

// The failure that led here is the one to report, so an error of the removal is dropped; a folder
// it could not remove keeps the prefix for a later sweep.
void remove_quietly(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Empty means nothing to say. With no highest version, 1800 gets the first note and 900 none; with
// a highest of 900, 1800 gets the second and 900 none. A version too large for 32 bits reads as 0
// and gets no note.
std::string version_note(const std::string& version, const std::optional<std::string>& highest) {
    const auto own = data_version_number(version);
    if (!highest) {
        if (own > 1799) {
            return fmt::format(
                "Folder is data version {} (TallyPrime 3.0+). Your Tally must be Release 3.0 or "
                "newer to open it.",
                version);
        }
        return {};
    }
    if (own > data_version_number(*highest)) {
        return fmt::format(
            "Folder is data version {0}, while existing companies in this Data directory are up "
            "to .{1}. That is fine if TallyPrime is Release 3.0+ (it can open .{0} and migrate "
            "older companies). If Tally is still Release 2.x, upgrade first or the company will "
            "show as a bare Folder.",
            version, *highest);
    }
    return {};
}

}  // namespace

// The names are collected before the first removal, because a folder listing need not stay exact
// while entries are deleted under it. If the listing fails part-way, the names gathered until then
// are still handled. The count covers copies removed without an error.
std::size_t remove_abandoned_install_copies(const fs::path& data_folder) {
    std::vector<fs::path> copies;
    std::error_code error;
    for (fs::directory_iterator entry(data_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().starts_with(install_copy_prefix)) {
            copies.push_back(entry->path());
        }
    }
    std::size_t removed = 0;
    for (const auto& copy : copies) {
        // Opened without following a link: only a real folder of ours is removed.
        util::FileDescriptor folder(
            ::open(copy.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // The lock is tried without waiting and stays held while the copy is removed. The kernel
        // releases a flock when its last descriptor closes, also when a process is killed, so an
        // abandoned copy can be locked here.
        if (folder.get() < 0 || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;  // not a folder, or an installation is copying into it
        }
        std::error_code ignored;
        fs::remove_all(copy, ignored);
        if (!ignored) {
            ++removed;
        }
    }
    return removed;
}

std::expected<void, std::string> copy_dir_recursive(const fs::path& source,
                                                    const fs::path& destination) {
    // mkdir makes one level and refuses an existing destination, so the parent has to be there and
    // the copy starts empty. A copy that fails part-way is left in place for the caller.
    if (::mkdir(destination.c_str(), 0777) != 0) {
        return std::unexpected(
            fmt::format("failed to create {}: {}", destination.string(), errno_text()));
    }
    return copy_into(source, destination);
}

// Failures before the mkdir leave no new copy behind; later ones try to remove the temporary
// folder before returning. The result carries the inspection's warnings first, then the general
// advice, then a version note if there is one.
std::expected<CompanyInstallResult, std::string> install_company_data(
    std::string_view source_path, std::string_view data_dir,
    const BeforeFinalRename& before_final_rename) {
    auto inspection = inspect_company_folder(source_path);
    if (!inspection) {
        return std::unexpected(std::move(inspection.error()));
    }
    if (!inspection->is_tally_folder) {
        return std::unexpected(std::string(
            "source path is not a Tally company data folder (missing Company/Manager/TranMgr + .TSF)."));
    }
    const auto trimmed_data = util::trim_unicode_whitespace(data_dir);
    if (trimmed_data.empty()) {
        return std::unexpected(std::string(
            "Tally Data folder is not configured. Set it in Settings, or pass dataDir explicitly."));
    }
    const fs::path data_folder{std::string(trimmed_data)};
    if (!names_folder(data_folder)) {
        return std::unexpected(
            fmt::format("Tally Data folder does not exist or is not a directory: {}", trimmed_data));
    }
    const fs::path source{std::string(util::trim_unicode_whitespace(source_path))};
    // A copy into a folder inside its own source would copy itself until the disk is full.
    if (util::path_lies_within(util::resolved_path(data_folder), util::resolved_path(source))) {
        return std::unexpected(
            fmt::format("Tally Data folder lies inside the source folder: {}", trimmed_data));
    }
    if (!probe_dir_writable(data_folder)) {
        return std::unexpected(fmt::format("Tally Data folder is not writable: {}", trimmed_data));
    }

    CompanyInstallResult result;
    result.warnings = inspection->warnings;
    result.warnings.emplace_back(
        "Open the company in Tally after install: Alt+F3 → Select Company. Prefer Select Company "
        "/ avoid mid-write while copying.");
    const auto version = inspection->version.value_or(std::string());
    // Two layers: a failure to find the highest version ends the installation, while an empty
    // value inside means there is none and only changes the note.
    auto highest = max_data_version(data_folder);
    if (!highest) {
        return std::unexpected(std::move(highest.error()));
    }
    if (auto note = version_note(version, *highest); !note.empty()) {
        result.warnings.push_back(std::move(note));
    }
    auto number = choose_company_number(data_folder, inspection->source_company_number, version);
    if (!number) {
        return std::unexpected(std::move(number.error()));
    }
    const auto target = data_folder / *number;
    // An early refusal that spares a long copy; the rename below checks again, since the name can
    // be taken meanwhile.
    if (anything_at(target)) {
        return std::unexpected(
            fmt::format("refusing to overwrite existing company folder: {}", target.string()));
    }

    // The copies an installation killed part-way left behind (hundreds of megabytes each),
    // now that no process holds them.
    (void)remove_abandoned_install_copies(data_folder);

    // Lies beside the target so that the rename stays within one file system and moves the
    // finished folder in a single step. mkdir refuses an existing name, so two installations with
    // the same time stamp cannot share a copy.
    const auto temporary =
        data_folder / (std::string(install_copy_prefix) + name_time_stamp());
    if (::mkdir(temporary.c_str(), 0777) != 0) {
        return std::unexpected(
            fmt::format("failed to create {}: {}", temporary.string(), errno_text()));
    }
    // Held until this function returns: while it is held, no sweep takes the copy. A
    // sweep that came between the mkdir and this lock took an empty folder, and the copy
    // then fails rather than writing anywhere else.
    util::FileDescriptor copy_lock(
        ::open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (copy_lock.get() < 0 || ::flock(copy_lock.get(), LOCK_EX) != 0) {
        const auto reason = errno_text();
        remove_quietly(temporary);
        return std::unexpected(fmt::format("failed to create {}: {}", temporary.string(), reason));
    }
    if (auto copied = copy_into(source, temporary); !copied) {
        remove_quietly(temporary);
        return std::unexpected(std::move(copied.error()));
    }
    // Runs with the copy complete but not yet under its final name; an empty function is skipped.
    if (before_final_rename) {
        before_final_rename(target);
    }
    // Never onto something that appeared meanwhile: a plain rename would silently replace
    // an empty folder there. A file system that cannot promise that is not used.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        const auto reason = errno_text();
        remove_quietly(temporary);
        return std::unexpected(
            fmt::format("failed to finalize company folder as {}: {}", target.string(), reason));
    }
    result.new_number = std::move(*number);
    // Text for the answer: it differs from the real path when that is not valid UTF-8.
    result.target_path = util::replace_invalid_utf8(target.string());
    result.version = inspection->version;
    result.source_company_number = inspection->source_company_number;
    return result;
}

}  // namespace zorvane::import_export
