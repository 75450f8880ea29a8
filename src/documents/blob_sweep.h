// What removals and interrupted writes leave behind in the data folder, swept at start (by
// the window and `serve`, which hold the data folder) and on the next deletion after a blob
// could not be removed. One rule decides for every file (util::is_stale_leftover): nobody can
// still be using it. So a start never takes the temporary file of a `zorvane call` that is
// storing a document at that moment, nor a blob whose row another process is about to write.
//
// Only files named as the program names them are touched: temporary files of atomic writes
// anywhere in the data folder, and in the blob folder's two-digit folders the blob files
// (64 lower-case hexadecimal digits beginning with their folder's two). Anything else stays.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "src/documents/connection_pool.h"

namespace zorvane::documents {

struct LeftoverSweep {
    // Blobs no document row names, stale by the rule, removed.
    std::size_t orphaned_blobs = 0;
    // Temporary files of interrupted writes, stale by the rule, removed.
    std::size_t temporary_files = 0;
    // Orphaned, stale blobs that could not be removed; a later sweep tries again.
    std::size_t blobs_left = 0;
};

// Sweeps the data folder as above. Fails only when the database cannot say which blobs are
// in use (then no blob is removed; temporary files are swept all the same).
[[nodiscard]] std::expected<LeftoverSweep, std::string> sweep_leftovers(
    ConnectionPool& pool, const std::filesystem::path& data_folder,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// One line for the log ("Removed 2 orphaned blobs and 1 temporary file"), or nothing to
// say when the sweep removed and left nothing.
[[nodiscard]] std::string describe_leftover_sweep(const LeftoverSweep& sweep);

}  // namespace zorvane::documents
