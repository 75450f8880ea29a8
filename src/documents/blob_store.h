// The blob store: the bytes of every document, one file per distinct content, named by
// the content's SHA-256 under <data folder>/documents/blobs/<first two digits>/<key>.
// Rows of the documents database name blobs by the same key; a blob is written once and
// never rewritten, and several rows (of different companies) may share it.
//
// Documents are private: the documents folder, the blob folder and its two-digit
// folders are readable by their owner only (0700), and so is every blob file (0600).
//
// Every function is a synchronous file-system call, safe to run from any thread. A
// write goes to a temporary file of its own and is renamed into place after a flush, so
// readers never see a partial blob and simultaneous stores of one content cannot spoil
// each other. Whether a blob may be removed is decided under lock_blob_key (see
// blob_key_lock.h), not here.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/util/atomic_file.h"
#include "src/util/file_descriptor.h"

namespace zorvane::documents {

// The largest file read_import_file accepts, in bytes (25 MiB, "25 MB" in messages).
inline constexpr std::uint64_t import_size_limit = 26'214'400;

// <data folder>/documents and <data folder>/documents/blobs.
[[nodiscard]] std::filesystem::path documents_folder(const std::filesystem::path& data_folder);
[[nodiscard]] std::filesystem::path blob_folder(const std::filesystem::path& data_folder);

// The blob key of the content: its SHA-256 as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// Whether the text is a blob key: exactly 64 lower-case hexadecimal digits.
[[nodiscard]] bool is_blob_key(std::string_view key);

// The blob file's path; touches no file. Any key that is not a blob key is refused, so
// a key can never name a path outside the blob folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> blob_path(
    const std::filesystem::path& data_folder, std::string_view key);

// Creates the blob folder and every missing parent (not the two-digit folders); the
// documents and blob folders are created owner-only.
[[nodiscard]] std::expected<void, std::string> ensure_blob_dirs(
    const std::filesystem::path& data_folder);

// Makes the existing documents folder, blob folder and two-digit folders owner-only
// (folders made by earlier versions were readable by everybody). Run at start-up; a
// folder that cannot be changed (it belongs to somebody else) is left as it is.
void make_blob_folders_private(const std::filesystem::path& data_folder);

// Stores the bytes under the key, creating the two-digit folder (and the blob folder,
// when missing). When the blob file exists already nothing is written (and the existing
// file is not compared with the bytes).
[[nodiscard]] std::expected<void, std::string> write_blob(const std::filesystem::path& data_folder,
                                                          std::string_view key,
                                                          std::string_view bytes);

// A blob written under a temporary name in its folder and not yet flushed: it takes its
// name only in place_pending_blobs. Dropped before that, the temporary file is removed.
class PendingBlob {
  public:
    PendingBlob(util::AtomicFileWriter writer, std::filesystem::path target)
        : writer_(std::move(writer)), target_(std::move(target)) {}

  private:
    friend std::expected<void, std::string> place_pending_blobs(
        const std::filesystem::path& data_folder, std::vector<PendingBlob*> blobs);
    util::AtomicFileWriter writer_;
    std::filesystem::path target_;
};

// write_blob for a caller that stores many blobs and brings them to the disk together
// (place_pending_blobs) before any row names them. None when the blob is there already.
[[nodiscard]] std::expected<std::optional<PendingBlob>, std::string> write_pending_blob(
    const std::filesystem::path& data_folder, std::string_view key, std::string_view bytes);

// Flushes the pending blobs' bytes, puts each at its name and flushes the names: two
// flushes of the file system that holds the blob folder, however many blobs.
[[nodiscard]] std::expected<void, std::string> place_pending_blobs(
    const std::filesystem::path& data_folder, std::vector<PendingBlob*> blobs);

// The blob's file open for reading only (for a reader that takes a descriptor, such as the
// PDF helper). A missing blob fails with the system's file-not-found text.
[[nodiscard]] std::expected<util::FileDescriptor, std::string> open_blob(
    const std::filesystem::path& data_folder, std::string_view key);

// The whole blob. A missing blob fails with the system's file-not-found text.
[[nodiscard]] std::expected<std::string, std::string> read_blob(
    const std::filesystem::path& data_folder, std::string_view key);

// Removes the blob file; a blob that is not there is no failure. Shard folders stay.
[[nodiscard]] std::expected<void, std::string> delete_blob(const std::filesystem::path& data_folder,
                                                           std::string_view key);

// Reads a file the user asked to import, refusing one larger than import_size_limit:
// "Cannot read {path}: {reason}" or "File exceeds 25 MB limit ({size} bytes): {path}".
// Only regular files are read: a folder, FIFO, socket or device is refused at once
// ("Is a directory (os error 21)", "not a regular file") without waiting on it.
[[nodiscard]] std::expected<std::string, std::string> read_import_file(std::string_view path);
// The same read of a file already open; `path` is only named in the messages.
[[nodiscard]] std::expected<std::string, std::string> read_import_descriptor(int descriptor,
                                                                            std::string_view path);

}  // namespace zorvane::documents
