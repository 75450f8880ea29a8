/*
 * Stores documents by content, either one at a time or as a batch. Both paths check the size, make
 * sure the blob folders exist, hash the bytes and take the lock for that digest before touching
 * the blob. store_document then goes on to the lookup, the blob, the row, the log and the worker's
 * signal by itself. The batch path splits this over stage_document, place_staged_documents,
 * insert_staged_document and announce_staged_document, with StagedDocument carrying the new row
 * and the lock between the steps. In both, the row goes in after the blob.
 */
#include "src/intake/store_document.h"

#include <cstdint>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "src/documents/blob_key_lock.h"
#include "src/documents/blob_store.h"
#include "src/documents/document_queries.h"
#include "src/documents/media_type.h"
#include "src/documents/now_utc_iso.h"
#include "src/util/random_id.h"
#include "src/util/text.h"

namespace zorvane::intake {
namespace {

using documents::DocumentRecord;

constexpr std::string_view log_source = "documents";

void log_stored(const DocumentStore& store, const DocumentRecord& stored) {
    store.log.append(applog::app_log_file, "info", log_source, "document stored",
                     nlohmann::json{{"documentId", stored.id},
                                    {"filename", stored.filename},
                                    {"source", stored.source},
                                    {"company", stored.company},
                                    {"mediaType", stored.media_type},
                                    {"bytes", stored.byte_size},
                                    {"status", stored.status}});
}

// The incoming name and source are not saved when the content is already there, so this entry sets
// them beside those of the document that was kept.
void log_already_stored(const DocumentStore& store, const IncomingDocument& document,
                        const DocumentRecord& existing) {
    store.log.append(applog::app_log_file, "info", log_source,
                     "document already stored (same content)",
                     nlohmann::json{{"documentId", existing.id},
                                    {"filename", document.filename},
                                    {"storedFilename", existing.filename},
                                    {"storedSource", existing.source},
                                    {"storedAt", existing.created_at},
                                    {"status", existing.status},
                                    {"source", document.source},
                                    {"company", document.company}});
}

// A claim that is not blank wins over sniffing and is used trimmed; one of only white space counts
// as absent.
std::string resolve_media_type(const IncomingDocument& document) {
    if (document.media_type) {
        const auto given = util::trim_unicode_whitespace(*document.media_type);
        if (!given.empty()) {
            return std::string(given);
        }
    }
    return documents::sniff_media_type(document.filename, document.bytes);
}

// A new document's row for the content (its blob already stored).
DocumentRecord new_document_record(const IncomingDocument& document, const std::string& sha256) {
    DocumentRecord stored;
    stored.media_type = resolve_media_type(document);
    stored.created_at = documents::now_utc_iso();
    stored.updated_at = stored.created_at;
    // Depends on the media type resolved above. This status also decides whether store_document
    // wakes the worker.
    stored.status =
        documents::is_supported_media_type(stored.media_type) ? "pending" : "unsupported";
    stored.id = util::new_uuid_v4();
    stored.company = std::string(document.company);
    stored.sha256 = sha256;
    // Kept without the marks that would show it as another name ("invoice-exe.pdf").
    stored.filename = util::without_hidden_marks(document.filename);
    stored.byte_size = document.bytes.size();
    stored.source = std::string(document.source);
    return stored;
}

std::expected<void, std::string> check_size(const IncomingDocument& document) {
    // A document of exactly the limit passes.
    if (document.bytes.size() > documents::import_size_limit) {
        return std::unexpected(
            fmt::format("File exceeds 25 MB limit ({} bytes)", document.bytes.size()));
    }
    return {};
}

}  // namespace

std::expected<DocumentRecord, std::string> store_document(const DocumentStore& store,
                                                          const IncomingDocument& document) {
    if (auto checked = check_size(document); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    if (auto folders = documents::ensure_blob_dirs(store.data_folder); !folders) {
        return std::unexpected(std::move(folders.error()));
    }
    // One digest serves as lock key, blob name and the row's sha256, so the three agree.
    const auto sha256 = documents::sha256_hex(document.bytes);
    auto& pool = *store.documents.pool;

    // Held until the row is in: a removal of the same content waits, and then sees the
    // row and keeps the blob.
    const auto key_lock = documents::lock_blob_key(sha256);
    const auto answer_existing = [&](const DocumentRecord& existing) {
        log_already_stored(store, document, existing);
        return existing;
    };
    // The outer result tells whether the query worked, the inner one whether a row exists. Looking
    // only after the lock is taken lets a second thread with the same bytes find the first one's
    // row. The lookup is per company, so a match under another company does not end the call here.
    const auto found = documents::find_document_by_sha(pool, document.company, sha256);
    if (!found) {
        return std::unexpected(found.error().message);
    }
    if (*found) {
        return answer_existing(**found);
    }

    // Written before the row, so stopping between the two leaves at most a blob without a row, not
    // a row without its blob.
    if (auto written = documents::write_blob(store.data_folder, sha256, document.bytes); !written) {
        return std::unexpected(std::move(written.error()));
    }
    const auto stored = new_document_record(document, sha256);

    // False is no database error: it means the row was refused because the content is already
    // there for this company.
    const auto inserted = documents::insert_document_row(pool, stored);
    if (!inserted) {
        return std::unexpected(inserted.error().message);
    }
    // The blob written above stays where it is, since the winner's row names the same digest.
    if (!*inserted) {
        // Another process stored the same content for the company since the lookup:
        // its document is the answer, as it would have been a moment later.
        const auto winner = documents::find_document_by_sha(pool, document.company, sha256);
        if (!winner) {
            return std::unexpected(winner.error().message);
        }
        if (!*winner) {
            return std::unexpected(std::string(
                "The same document was stored and removed at the same time; try again"));
        }
        return answer_existing(**winner);
    }
    log_stored(store, stored);
    // Signalled only after the insert, so a worker that wakes can find the row. An "unsupported"
    // document wakes nobody, and answers for existing documents have returned earlier.
    if (stored.status == "pending") {
        store.documents.document_queue_notify->notify_one();
    }
    return stored;
}

// Does no lookup, so the record it builds is provisional: insert_staged_document may answer with
// an existing document instead. On success the lock moves into the result and outlives this call;
// on failure it ends here.
std::expected<StagedDocument, std::string> stage_document(const DocumentStore& store,
                                                          const IncomingDocument& document,
                                                          StagedBlob blob_kind) {
    if (auto checked = check_size(document); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    if (auto folders = documents::ensure_blob_dirs(store.data_folder); !folders) {
        return std::unexpected(std::move(folders.error()));
    }
    const auto sha256 = documents::sha256_hex(document.bytes);
    auto key_lock = documents::lock_blob_key(sha256);
    if (blob_kind == StagedBlob::InPlace) {
        if (auto written = documents::write_blob(store.data_folder, sha256, document.bytes);
            !written) {
            return std::unexpected(std::move(written.error()));
        }
        // With no pending blob in the result, place_staged_documents skips this document.
        return StagedDocument{new_document_record(document, sha256), std::move(key_lock),
                              std::nullopt};
    }
    auto blob = documents::write_pending_blob(store.data_folder, sha256, document.bytes);
    if (!blob) {
        return std::unexpected(std::move(blob.error()));
    }
    return StagedDocument{new_document_record(document, sha256), std::move(key_lock),
                          std::move(*blob)};
}

std::expected<void, std::string> place_staged_documents(const DocumentStore& store,
                                                        std::vector<StagedDocument>& staged) {
    // These pointers reach into the elements of `staged`, so the vector must not grow or shrink
    // until place_pending_blobs returns. If every blob was written in place, the list is empty.
    std::vector<documents::PendingBlob*> blobs;
    for (auto& document : staged) {
        if (document.blob) {
            blobs.push_back(&*document.blob);
        }
    }
    return documents::place_pending_blobs(store.data_folder, std::move(blobs));
}

// Runs on the caller's connection rather than the pool, so lookup and insert belong to the
// caller's transaction. The staged document must still be alive, as it holds the content's lock.
std::expected<StagedInsert, std::string> insert_staged_document(documents::Connection& connection,
                                                                const StagedDocument& staged) {
    const auto& record = staged.record;
    const auto found = documents::find_document_by_sha(connection, record.company, record.sha256);
    if (!found) {
        return std::unexpected(found.error().message);
    }
    // The staged record, with its new id and name, is dropped in favour of the existing row.
    if (*found) {
        return StagedInsert{std::move(**found), false};
    }
    const auto inserted = documents::insert_document_row(connection, record);
    if (!inserted) {
        return std::unexpected(inserted.error().message);
    }
    if (!*inserted) {
        // Only a row of the same content could refuse it, and the lookup above, in the
        // same transaction, found none.
        return std::unexpected(
            std::string("The same document was stored at the same time; try again"));
    }
    return StagedInsert{record, true};
}

// `document` must be the one that `stored` answers for, as its name and source go into the log for
// a duplicate. Calling this before the commit could log a row that is then rolled back. It only
// logs and does not signal the worker, unlike store_document.
void announce_staged_document(const DocumentStore& store, const IncomingDocument& document,
                              const StagedInsert& stored) {
    if (stored.inserted) {
        log_stored(store, stored.document);
    } else {
        log_already_stored(store, document, stored.document);
    }
}

}  // namespace zorvane::intake
