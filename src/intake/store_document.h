// Storing a document: the one way a document's bytes enter the store. The bytes are kept
// once per content as a blob file named by their SHA-256; each company gets one row per
// content, so storing the same bytes again for the same company answers the document
// already there and changes nothing.
//
// Any thread may store at any time. Stores and removals of the same content take
// lock_blob_key of its digest from the lookup to the insert, so a removal never leaves a
// row without its blob; stores of one content from two processes are settled by the
// database's unique index on company and content.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/applog/app_log.h"
#include "src/documents/blob_key_lock.h"
#include "src/documents/blob_store.h"
#include "src/documents/connection_pool.h"
#include "src/documents/document_records.h"
#include "src/documents/documents_state.h"

namespace zorvane::intake {

// What storing needs of the program: the documents database and the worker's wake-up
// signal, the data folder the blobs live under, and the log that records each store.
struct DocumentStore {
    documents::DocumentsState& documents;
    std::filesystem::path data_folder;
    applog::AppLog& log;
};

// A document as its caller hands it over. Every text is used exactly as given.
struct IncomingDocument {
    std::string_view bytes;
    std::string_view company;  // empty for no company
    std::string_view filename;
    std::string_view source;  // "upload", "chat_attachment", "email", "generated", ...
    // The caller's claim; absent or blank means the type is worked out from the file
    // name and the content.
    std::optional<std::string_view> media_type;
};

// Stores the document and answers its record: a new "pending" document (the worker is
// woken) when processing can read its media type, a new "unsupported" one otherwise, or
// the company's existing document with the same content, unchanged. Fails with "File
// exceeds 25 MB limit ({count} bytes)" (more than documents::import_size_limit) before anything is
// written, or with the file system's or database's message; a failure stores no row and wakes
// nobody.
[[nodiscard]] std::expected<documents::DocumentRecord, std::string> store_document(
    const DocumentStore& store, const IncomingDocument& document);

// Storing many documents as one write, in three steps: stage each (its blob written under
// a temporary name, its content's key lock held), place_staged_documents once (every
// blob flushed and put at its name), then insert each within one write transaction of
// the caller's, and announce each after the commit. A row is only ever committed after
// its blob is on disk; a batch that fails or stops half way leaves no row without its
// blob.
struct StagedDocument {
    documents::DocumentRecord record;            // the new row, should no document hold the content
    documents::BlobKeyLock key_lock;             // held until the batch is over
    std::optional<documents::PendingBlob> blob;  // none when the blob was there already
};

// The first half of store_document: the size check, the blob written, and the content's
// key lock taken. A batch of one writes its blob in place and flushed at once (a flush of
// the file and its folder); a larger batch leaves it for place_staged_documents. The
// caller must not stage the same content twice.
enum class StagedBlob { InPlace, Pending };
[[nodiscard]] std::expected<StagedDocument, std::string> stage_document(
    const DocumentStore& store, const IncomingDocument& document, StagedBlob blob);

// Brings the blobs of the staged documents to the disk, each at its name.
[[nodiscard]] std::expected<void, std::string> place_staged_documents(
    const DocumentStore& store, std::vector<StagedDocument>& staged);

// Within the caller's write transaction on `connection`: the company's document with the
// staged content when there is one, else the staged row inserted. `inserted` tells which.
struct StagedInsert {
    documents::DocumentRecord document;
    bool inserted = false;
};
[[nodiscard]] std::expected<StagedInsert, std::string> insert_staged_document(
    documents::Connection& connection, const StagedDocument& staged);

// After the commit: logs what store_document logs for the answer of insert_staged_document.
void announce_staged_document(const DocumentStore& store, const IncomingDocument& document,
                              const StagedInsert& stored);

}  // namespace zorvane::intake
