// Removing a document together with its blob when no other row needs the blob any more.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/documents/connection_pool.h"

namespace zorvane::documents {

struct RemovedDocument {
    std::string sha256;
    // True when no row names the content any more and its blob file is gone.
    bool blob_removed = false;
    // True when no row names the content any more but its blob file could not be removed:
    // the next sweep (documents/blob_sweep.h) takes it.
    bool blob_left = false;
};

// Deletes the document row and, when it was the last row of its content (in any
// company), the blob. The decision and the removal happen under lock_blob_key of the
// content, so a store of the same content running at the same time either finishes first
// (and its row keeps the blob) or starts after (and writes the blob again). None when no
// row has the id. Failures are the database's message. A blob that cannot be removed
// stays on disk without a failure (`blob_left` true): the row is gone either way, a later
// store of the same content finds the file in place, and the next sweep removes it.
[[nodiscard]] std::expected<std::optional<RemovedDocument>, std::string> remove_document(
    ConnectionPool& pool, const std::filesystem::path& data_folder, std::string_view id);

}  // namespace zorvane::documents
