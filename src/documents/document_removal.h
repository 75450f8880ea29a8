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
    // True when the blob file was removed because no row names its content any more.
    bool blob_removed = false;
};

// Deletes the document row and, when it was the last row of its content (in any
// company), the blob. The decision and the removal happen under lock_blob_key of the
// content, so a store of the same content running at the same time either finishes first
// (and its row keeps the blob) or starts after (and writes the blob again). None when no
// row has the id. Failures are the database's message or the file system's error text;
// a failed blob removal leaves the row deleted.
[[nodiscard]] std::expected<std::optional<RemovedDocument>, std::string> remove_document(
    ConnectionPool& pool, const std::filesystem::path& data_folder, std::string_view id);

}  // namespace zorvane::documents
