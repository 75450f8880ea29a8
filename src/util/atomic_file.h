// Replacing a file's content without ever leaving a half-written file behind: the bytes
// go to a uniquely named temporary file in the same folder, are flushed to disk, and the
// temporary file is renamed over the target. Concurrent writers of one target each use
// their own temporary file; the last rename wins and the file is always whole.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

namespace zorvane::util {

struct AtomicWriteOptions {
    // Permission bits of a newly written file (the umask still applies, unless
    // `exact_mode`).
    mode_t mode = 0666;
    // Gives the file `mode` as it is, whatever the umask (for files the user asks for
    // outside the data folder, while the process keeps its own files private).
    bool exact_mode = false;
    // Whether to flush file and folder to disk before returning.
    bool sync = true;
    // Whether the rename may replace only a regular file (or nothing): for paths the user
    // names, where a device, a pipe, a link or a folder must stay as it is.
    bool replace_only_regular_file = false;
};

// The refusal of a save whose target exists and is not a regular file.
inline constexpr const char* not_regular_target_message =
    "the chosen path is not a regular file (a device, a pipe, a link or a folder) and is left "
    "as it is: choose a file name";

// Nothing when nothing is at `target` or a regular file is (a save may replace it), else
// not_regular_target_message. A link is not followed: it is not a regular file.
[[nodiscard]] std::expected<void, std::string> check_replaceable(
    const std::filesystem::path& target);

// Writes `bytes` to `target`. The folder must exist. On failure the target is untouched,
// the temporary file is removed, and the error is the system's description.
[[nodiscard]] std::expected<void, std::string> write_file_atomically(
    const std::filesystem::path& target, std::string_view bytes, AtomicWriteOptions options = {});

// The options for a file the user asked for at a place of their choosing: the mode their
// own umask gives (see file_mode.h), replacing only a regular file.
[[nodiscard]] AtomicWriteOptions user_file_options();

// A temporary name for a file being written in a folder under `name`:
// ".<name>.tmp-<pid>-<16 random hex digits>", the form remove_interrupted_writes knows.
[[nodiscard]] std::string temporary_file_name(std::string_view name);

// Puts `from` at `to` only when nothing is at `to` (renameat2, or a hard link and an unlink
// where the file system refuses its flag): 0, or the errno (EEXIST when `to` is taken).
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// How long a leftover file (a temporary file, an orphaned blob) must have lain untouched
// before a sweep may take it for abandoned.
inline constexpr std::chrono::minutes leftover_grace{5};

// The one rule by which leftovers are removed: nobody can still be using the file. It is
// stale when the process that wrote it (`writer`, when its name says) is no longer running,
// or when it has not been changed for `leftover_grace`. A live writer's young file stays,
// so a start never takes the file another program (a `zorvane call`) is writing.
[[nodiscard]] bool is_stale_leftover(const struct stat& metadata, std::optional<pid_t> writer,
                                     std::chrono::system_clock::time_point now);

// Removes the temporary files that writes interrupted by a crash or a power cut left in
// `folder` and the folders below it, stale by is_stale_leftover; answers how many. Only
// regular files named as AtomicFileWriter names them are touched.
std::size_t remove_interrupted_writes(
    const std::filesystem::path& folder,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// A file written piece by piece under a temporary name (".<name>.tmp-<pid>-<random>") in a
// folder, which appears under its real name only when committed. Until then nothing at
// any real name changes; destroying an uncommitted writer removes the temporary file. Every
// failure is the system's description. One thread at a time.
class AtomicFileWriter {
  public:
    // Creates the temporary file in `folder` (which must exist); `name` only shapes the
    // temporary name.
    [[nodiscard]] static std::expected<AtomicFileWriter, std::string> create(
        const std::filesystem::path& folder, std::string_view name, AtomicWriteOptions options = {});

    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    [[nodiscard]] std::expected<void, std::string> write(std::string_view bytes);

    // Flushes (when the options say so) and closes the file now, keeping it under its
    // temporary name until commit, which then only renames it. For many files written
    // first and flushed together, without holding a descriptor open for each.
    [[nodiscard]] std::expected<void, std::string> close();

    // Flushes and closes the file and renames it over `target`, which must lie in the
    // writer's folder. With replace_only_regular_file, `target` is checked just before
    // the rename (check_replaceable); a node put there between that check and the rename
    // by someone who may write the folder would still be replaced.
    [[nodiscard]] std::expected<void, std::string> commit(const std::filesystem::path& target);

    // Flushes and closes the file (once) and puts it at `target` only when nothing is
    // there: true when it was put in place, false when the name is taken (the writer stays
    // ready for another name). `target` must lie in the writer's folder.
    [[nodiscard]] std::expected<bool, std::string> commit_without_replacing(
        const std::filesystem::path& target);

  private:
    AtomicFileWriter(std::filesystem::path folder, std::filesystem::path temporary, int descriptor,
                     AtomicWriteOptions options);
    [[nodiscard]] std::expected<void, std::string> finish_writing();
    void sync_folder() const;

    std::filesystem::path folder_;
    std::filesystem::path temporary_;  // empty once renamed into place
    int descriptor_ = -1;              // -1 once closed
    AtomicWriteOptions options_;
};

}  // namespace zorvane::util
