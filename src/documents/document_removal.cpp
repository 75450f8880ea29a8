#include "src/documents/document_removal.h"

#include "src/documents/blob_key_lock.h"
#include "src/documents/blob_store.h"
#include "src/documents/document_queries.h"

namespace zorvane::documents {

std::expected<std::optional<RemovedDocument>, std::string> remove_document(
    ConnectionPool& pool, const std::filesystem::path& data_folder, std::string_view id) {
    const auto document = get_document(pool, id);
    if (!document) {
        return std::unexpected(document.error().message);
    }
    if (!*document) {
        return std::nullopt;
    }
    const auto key_lock = lock_blob_key((*document)->sha256);
    const auto deleted = delete_document_row(pool, id);
    if (!deleted) {
        return std::unexpected(deleted.error().message);
    }
    if (!*deleted) {
        // Removed by someone else between the two reads.
        return std::nullopt;
    }
    RemovedDocument removed{(*deleted)->sha256, false};
    // A hash that is not a blob key names no file we could have written.
    if ((*deleted)->unreferenced && is_blob_key(removed.sha256)) {
        removed.blob_removed = delete_blob(data_folder, removed.sha256).has_value();
        removed.blob_left = !removed.blob_removed;
    }
    return removed;
}

}  // namespace zorvane::documents
