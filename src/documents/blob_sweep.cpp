/*
 * Clears stale temporary files, then walks the two-digit blob folders for blobs that no document
 * row names. One query of all referenced keys filters the walk, and each blob that passes is
 * checked again on its own under its key's lock. Doubt, such as a failed query for a single key,
 * keeps the blob. The outcomes are added up in the counts from which the log line is made.
 */
#include "src/documents/blob_sweep.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/documents/blob_key_lock.h"
#include "src/documents/blob_store.h"
#include "src/documents/document_queries.h"
#include "src/util/atomic_file.h"

namespace zorvane::documents {
namespace {

// Kept covers a blob in use, too recent or of unknown state, and is not counted; Left is an orphan
// that a failed rename or unlink kept on disk.
enum class BlobFate { Kept, Removed, Left };

// lstat does not follow links, so a symbolic link named like a blob fails this test and stays.
bool is_regular_file(const std::filesystem::path& path, struct stat& metadata) {
    return ::lstat(path.c_str(), &metadata) == 0 && S_ISREG(metadata.st_mode);
}

// The folder's entries that are directories themselves (links not followed).
std::vector<std::filesystem::path> shard_folders(const std::filesystem::path& blobs) {
    std::vector<std::filesystem::path> shards;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(blobs, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const bool two_hex_digits =
            name.size() == 2 && std::ranges::all_of(name, [](char character) {
                return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
            });
        if (two_hex_digits &&
            entry->symlink_status(error).type() == std::filesystem::file_type::directory) {
            shards.push_back(entry->path());
        }
    }
    return shards;
}

// Under the key's lock: a store in this process waits, one in another process marks an
// existing blob in use (blob_store.h) before its row names it. The blob is moved aside
// before the last look, so such a mark is either seen here (and the blob goes back) or comes
// too late to find the file (and that store writes the blob afresh).
BlobFate remove_if_orphaned(ConnectionPool& pool, const std::filesystem::path& path,
                            const std::string& key, std::chrono::system_clock::time_point now) {
    // Held until return, so both queries, the move aside and any move back happen under one lock.
    const auto key_lock = lock_blob_key(key);
    struct stat metadata {};
    if (!is_regular_file(path, metadata) || !util::is_stale_leftover(metadata, std::nullopt, now)) {
        return BlobFate::Kept;
    }
    // A query that fails counts as a reference: without an answer the blob stays.
    const auto referenced = blob_key_is_referenced(pool, key);
    if (!referenced || *referenced) {
        return BlobFate::Kept;
    }
    // The temporary name is in the same folder, so the move is a plain rename. A rename keeps the
    // modification time, so a mark set just before it still shows when the metadata is read again
    // below.
    const auto aside = path.parent_path() / util::temporary_file_name(key);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        return BlobFate::Left;
    }
    const auto referenced_now = blob_key_is_referenced(pool, key);
    if (!is_regular_file(aside, metadata) || !util::is_stale_leftover(metadata, std::nullopt, now) ||
        !referenced_now || *referenced_now) {
        // In use after all: back in place, unless a store wrote the same content there since.
        if (util::rename_without_replacing(aside, path) == EEXIST) {
            ::unlink(aside.c_str());
        }
        return BlobFate::Kept;
    }
    // A blob that cannot be unlinked is moved back if its name is still free, because the sweep
    // considers only files named by their key.
    if (::unlink(aside.c_str()) != 0) {
        (void)util::rename_without_replacing(aside, path);
        return BlobFate::Left;
    }
    return BlobFate::Removed;
}

}  // namespace

std::expected<LeftoverSweep, std::string> sweep_leftovers(ConnectionPool& pool,
                                                          const std::filesystem::path& data_folder,
                                                          std::chrono::system_clock::time_point now) {
    LeftoverSweep sweep;
    sweep.temporary_files = util::remove_interrupted_writes(data_folder, now);
    // Read once for the whole walk. A row added later is caught by the queries in
    // remove_if_orphaned; a row deleted later leaves its blob to another sweep.
    const auto referenced = referenced_blob_keys(pool);
    if (!referenced) {
        return std::unexpected(referenced.error().message);
    }
    for (const auto& shard : shard_folders(blob_folder(data_folder))) {
        const std::string prefix = shard.filename().string();
        std::error_code error;
        for (std::filesystem::directory_iterator entry(shard, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string key = entry->path().filename().string();
            // The prefix test skips a misplaced file: in folder `ab`, a key beginning `cd` stays,
            // since blob_path would look for that key under `cd`.
            if (!is_blob_key(key) || !key.starts_with(prefix) || referenced->contains(key)) {
                continue;
            }
            switch (remove_if_orphaned(pool, entry->path(), key, now)) {
                case BlobFate::Removed:
                    ++sweep.orphaned_blobs;
                    break;
                case BlobFate::Left:
                    ++sweep.blobs_left;
                    break;
                case BlobFate::Kept:
                    break;
            }
        }
    }
    return sweep;
}

std::string describe_leftover_sweep(const LeftoverSweep& sweep) {
    if (sweep.orphaned_blobs == 0 && sweep.temporary_files == 0 && sweep.blobs_left == 0) {
        return {};
    }
    const auto plural = [](std::size_t count, std::string_view one, std::string_view many) {
        return fmt::format("{} {}", count, count == 1 ? one : many);
    };
    std::string line = fmt::format("Removed {} and {}",
                                   plural(sweep.orphaned_blobs, "orphaned blob", "orphaned blobs"),
                                   plural(sweep.temporary_files, "temporary file", "temporary files"));
    // With 0 removed of both kinds and 1 left, the line reads "Removed 0 orphaned blobs and 0
    // temporary files; 1 orphaned blob could not be removed and will be tried again".
    if (sweep.blobs_left > 0) {
        line += fmt::format("; {} could not be removed and will be tried again",
                            plural(sweep.blobs_left, "orphaned blob", "orphaned blobs"));
    }
    return line;
}

}  // namespace zorvane::documents
