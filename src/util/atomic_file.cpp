/*
 * Writes files so that readers see either the old content or the complete new one: bytes go to a
 * hidden temporary file, which is renamed onto the target once it is written and closed. An
 * AtomicFileWriter owns the descriptor and the temporary file, and its destructor removes whatever
 * was not committed. A process killed midway cannot clean up, so the temporary name carries its
 * process id, and remove_interrupted_writes later reads that name to decide what may be deleted.
 * The name builder and the name reader must therefore change together.
 */
#include "src/util/atomic_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/util/file_mode.h"
#include "src/util/random_id.h"
#include "src/util/system_error.h"

namespace zorvane::util {
namespace {

constexpr std::string_view temporary_marker = ".tmp-";
constexpr std::size_t temporary_suffix_digits = 16;  // 8 random bytes in hex

bool all_of_set(std::string_view text, std::string_view set) {
    // The empty text is refused, so a missing process id does not pass as digits.
    return !text.empty() && text.find_first_not_of(set) == std::string_view::npos;
}

// What the name of an AtomicFileWriter's temporary file says: ".NAME.tmp-PID-" and 16 hex
// digits, or ".NAME.tmp-" and 16 hex digits as earlier versions named them (no writer
// known). Nothing when the name is not one of these.
struct TemporaryName {
    std::optional<pid_t> writer;
};

std::optional<TemporaryName> read_temporary_name(std::string_view name) {
    // The shortest name accepted has 23 characters: the leading dot, one character of the file's
    // name, the 5 of ".tmp-" and 16 digits.
    if (!name.starts_with('.') || name.size() < 2 + temporary_marker.size() + temporary_suffix_digits) {
        return std::nullopt;
    }
    const std::string_view suffix = name.substr(name.size() - temporary_suffix_digits);
    if (!all_of_set(suffix, "0123456789abcdef")) {
        return std::nullopt;
    }
    std::string_view rest = name.substr(0, name.size() - temporary_suffix_digits);
    // The form without a process id: ".a.tmp-" is left once the digits are cut off.
    if (rest.ends_with(temporary_marker)) {
        return TemporaryName{};
    }
    if (!rest.ends_with('-')) {
        return std::nullopt;
    }
    rest.remove_suffix(1);
    // Searched from the end, because the file's own name may contain the marker too. For
    // ".a.tmp-4021" it is found at 2, leaving "4021" as the process id. A marker at 0 means there
    // is no file name before it.
    const std::size_t marker = rest.rfind(temporary_marker);
    if (marker == std::string_view::npos || marker == 0) {
        return std::nullopt;
    }
    const std::string_view digits = rest.substr(marker + temporary_marker.size());
    pid_t writer = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), writer);
    // from_chars would take a minus sign, hence the separate digit check; it reports a number too
    // large for pid_t as an error. Zero is refused because kill would take it to mean the caller's
    // own process group.
    if (!all_of_set(digits, "0123456789") || error != std::errc() || end != digits.data() + digits.size() ||
        writer <= 0) {
        return std::nullopt;
    }
    return TemporaryName{writer};
}

bool process_is_running(pid_t process) {
    // Signal 0 sends nothing and only checks that the process exists. EPERM means it exists but
    // belongs to someone else.
    return ::kill(process, 0) == 0 || errno == EPERM;
}

}  // namespace

// Answers 0 or an errno value, EEXIST when the target is already there. The kernel checks and
// renames in one step, so no other process can create the target in between.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // Only these errors say that the flag or call is not supported here; anything else, EEXIST
    // included, is the real answer.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    // link also fails with EEXIST when the target exists, so the fallback does not replace
    // anything either. The old name goes only after the new one is in place.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    ::unlink(from.c_str());
    return 0;
}

std::string temporary_file_name(std::string_view name) {
    std::string temporary(".");
    temporary.append(name);
    temporary.append(temporary_marker);
    // The writer's process id tells a later start whether the write may still be going on.
    temporary.append(std::to_string(::getpid())).append("-");
    // Random digits keep several writes of the same file by one process apart.
    temporary.append(to_hex(secure_random_bytes(8)));
    return temporary;
}

// The folder should be on the target's file system, since rename cannot move a file across file
// systems.
std::expected<AtomicFileWriter, std::string> AtomicFileWriter::create(
    const std::filesystem::path& folder, std::string_view name, AtomicWriteOptions options) {
    const std::string temporary_name = temporary_file_name(name);
    auto temporary = folder / temporary_name;
    // O_EXCL makes this fail rather than open a file or link that already has the name.
    const int descriptor =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
    if (descriptor < 0) {
        return std::unexpected(describe_errno(errno));
    }
    // From here on the writer owns the file, so the failure return below also closes and removes
    // it.
    AtomicFileWriter writer(folder, std::move(temporary), descriptor, options);
    // The mode given to open is narrowed by the umask; fchmod sets it exactly.
    if (options.exact_mode && ::fchmod(descriptor, options.mode) != 0) {
        return std::unexpected(describe_errno(errno));
    }
    return writer;
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path folder, std::filesystem::path temporary,
                                   int descriptor, AtomicWriteOptions options)
    : folder_(std::move(folder)),
      temporary_(std::move(temporary)),
      descriptor_(descriptor),
      options_(options) {}

// The source is left with no path and descriptor -1, so its destructor neither closes nor deletes
// what now belongs to the new writer.
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : folder_(std::move(other.folder_)),
      temporary_(std::exchange(other.temporary_, {})),
      descriptor_(std::exchange(other.descriptor_, -1)),
      options_(other.options_) {}

// A path still set here means that no commit succeeded, so the partial file is removed.
AtomicFileWriter::~AtomicFileWriter() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
    }
}

std::expected<void, std::string> AtomicFileWriter::write(std::string_view bytes) {
    // write may take fewer bytes than offered: if 4 of 10 are taken, the loop offers the other 6.
    // An interrupted call is simply repeated.
    while (!bytes.empty()) {
        const auto written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(describe_errno(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, std::string> AtomicFileWriter::finish_writing() {
    // Already closed, so a commit may follow an explicit close().
    if (descriptor_ < 0) {
        return {};
    }
    // Content is flushed before any rename; otherwise a power loss could leave the target's name
    // on a file with missing data.
    if (options_.sync && ::fsync(descriptor_) != 0) {
        return std::unexpected(describe_errno(errno));
    }
    // A late write error of some file systems shows up only when closing.
    const int closed = ::close(std::exchange(descriptor_, -1));
    if (closed != 0) {
        return std::unexpected(describe_errno(errno));
    }
    return {};
}

std::expected<void, std::string> AtomicFileWriter::close() {
    return finish_writing();
}

void AtomicFileWriter::sync_folder() const {
    if (!options_.sync) {
        return;
    }
    // Flushing the folder makes the rename itself durable. Failures are ignored because the new
    // file is already in place. The folder is empty for a bare relative target such as "a.json",
    // hence ".".
    const int descriptor =
        ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

std::expected<void, std::string> check_replaceable(const std::filesystem::path& target) {
    struct stat metadata {};
    // lstat looks at a link itself, so a symbolic link counts as not regular and is refused, even
    // when it points to a regular file. A missing target is fine.
    if (::lstat(target.c_str(), &metadata) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return std::unexpected(describe_errno(errno));
    }
    if (!S_ISREG(metadata.st_mode)) {
        return std::unexpected(std::string(not_regular_target_message));
    }
    return {};
}

std::expected<void, std::string> AtomicFileWriter::commit(const std::filesystem::path& target) {
    // Any failure before the rename leaves the target untouched and the temporary file to the
    // destructor.
    if (auto finished = finish_writing(); !finished) {
        return finished;
    }
    if (options_.replace_only_regular_file) {
        if (auto replaceable = check_replaceable(target); !replaceable) {
            return replaceable;
        }
    }
    if (::rename(temporary_.c_str(), target.c_str()) != 0) {
        return std::unexpected(describe_errno(errno));
    }
    // The file now lives under the target's name, so the destructor must have nothing left to
    // remove.
    temporary_.clear();
    sync_folder();
    return {};
}

std::expected<bool, std::string> AtomicFileWriter::commit_without_replacing(
    const std::filesystem::path& target) {
    if (auto finished = finish_writing(); !finished) {
        return std::unexpected(std::move(finished.error()));
    }
    const int error_number = rename_without_replacing(temporary_, target);
    // An existing target is an answer, not an error. The writer keeps its finished temporary file,
    // so the caller may commit it under another name.
    if (error_number == EEXIST) {
        return false;
    }
    if (error_number != 0) {
        return std::unexpected(describe_errno(error_number));
    }
    temporary_.clear();
    sync_folder();
    return true;
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view bytes,
                                                       AtomicWriteOptions options) {
    if (options.replace_only_regular_file) {
        // Refused before anything is written; checked again just before the rename.
        if (auto replaceable = check_replaceable(target); !replaceable) {
            return replaceable;
        }
    }
    // Placing the temporary file in the target's own folder keeps the rename within one file
    // system.
    auto writer = AtomicFileWriter::create(target.parent_path(), target.filename().string(), options);
    if (!writer) {
        return std::unexpected(std::move(writer.error()));
    }
    if (auto written = writer->write(bytes); !written) {
        return written;
    }
    return writer->commit(target);
}

AtomicWriteOptions user_file_options() {
    return {.mode = user_file_mode(), .exact_mode = true, .replace_only_regular_file = true};
}

bool is_stale_leftover(const struct stat& metadata, std::optional<pid_t> writer,
                       std::chrono::system_clock::time_point now) {
    // A dead writer cannot finish, so its file is stale at any age.
    if (writer && !process_is_running(*writer)) {
        return true;
    }
    const auto touched = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(metadata.st_mtim.tv_sec) +
            std::chrono::nanoseconds(metadata.st_mtim.tv_nsec)));
    // With no known writer, or one that seems to run (its id may have been reused by another
    // process), age decides. A modification time in the future gives a negative age and keeps the
    // file.
    return now - touched >= leftover_grace;
}

// Walks the folder and its subfolders. A folder that cannot be opened gives 0, and an error on the
// way ends the walk with the count so far.
std::size_t remove_interrupted_writes(const std::filesystem::path& folder,
                                      std::chrono::system_clock::time_point now) {
    std::size_t removed = 0;
    std::error_code error;
    // Links are not followed: only what lies in the folder itself is ours to clean.
    for (std::filesystem::recursive_directory_iterator entry(
             folder, std::filesystem::directory_options::skip_permission_denied, error), end;
         !error && entry != end; entry.increment(error)) {
        const auto name = read_temporary_name(entry->path().filename().native());
        struct stat metadata {};
        // The name is tested first because the last condition dereferences it. Folders and links
        // are kept even when their names match.
        if (!name || ::lstat(entry->path().c_str(), &metadata) != 0 || !S_ISREG(metadata.st_mode) ||
            !is_stale_leftover(metadata, name->writer, now)) {
            continue;
        }
        // A file that cannot be removed is left out of the count and does not stop the walk.
        if (::unlink(entry->path().c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace zorvane::util
