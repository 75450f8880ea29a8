// The shared reads and writes of documents, their links and statement files. Each
// operation borrows a connection from the pool for its own statements and runs without a
// transaction or lock of its own; failures carry the database's message unchanged. Texts
// are bound exactly as given: nothing here trims or changes case. Safe from any thread.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "src/documents/connection_pool.h"
#include "src/documents/db_error.h"
#include "src/documents/document_records.h"

namespace zorvane::documents {

// The document with that id, or none.
[[nodiscard]] std::expected<std::optional<DocumentRecord>, DbError> get_document(
    ConnectionPool& pool, std::string_view id);
// The same within a transaction the caller holds on `connection`.
[[nodiscard]] std::expected<std::optional<DocumentRecord>, DbError> get_document(
    Connection& connection, std::string_view id);

// The text the document worker stored for a document and how it got it (document_text's
// content and method), or none.
struct StoredDocumentText {
    std::string content;
    std::string method;

    friend bool operator==(const StoredDocumentText&, const StoredDocumentText&) = default;
};
[[nodiscard]] std::expected<std::optional<StoredDocumentText>, DbError> get_document_text(
    ConnectionPool& pool, std::string_view id);

// The company's document with that content hash (exact comparison), or none.
[[nodiscard]] std::expected<std::optional<DocumentRecord>, DbError> find_document_by_sha(
    ConnectionPool& pool, std::string_view company, std::string_view sha256);
[[nodiscard]] std::expected<std::optional<DocumentRecord>, DbError> find_document_by_sha(
    Connection& connection, std::string_view company, std::string_view sha256);

// The company's documents that pass the filter, newest first (no limit).
[[nodiscard]] std::expected<std::vector<DocumentRecord>, DbError> list_documents(
    ConnectionPool& pool, std::string_view company, const DocumentListFilter& filter);

// The same list, one record at a time, without keeping the list.
[[nodiscard]] std::expected<void, DbError> visit_documents(
    ConnectionPool& pool, std::string_view company, const DocumentListFilter& filter,
    const std::function<void(const DocumentRecord&)>& visit);

// The same list written as its JSON array (each document as DocumentRecord's object), the
// form a command answers with, without building the list first.
[[nodiscard]] std::expected<std::string, DbError> list_documents_json(
    ConnectionPool& pool, std::string_view company, const DocumentListFilter& filter);

// The most documents documents_fields_json answers at once.
inline constexpr std::size_t most_documents_with_fields = 5000;
// The most bytes of ids it is asked for at once: as many ids of 64 bytes, so that a list of
// long texts cannot make the query (its JSON list, SQLite's reading of it) hold hundreds of
// megabytes.
inline constexpr std::size_t most_document_id_bytes = most_documents_with_fields * 64;

// The company's documents passing `filter` (with `ids`: only those of the ids that are the
// company's), newest first, at most most_documents_with_fields, written as a JSON array:
// each document's object as list_documents_json writes it with one more key, "extraction",
// {"fieldsJson", "confidence"} or null before extraction. One read of the rows and one of
// their statement files, in one read transaction; the ids go to the statement as one
// parameter (a JSON array).
[[nodiscard]] std::expected<std::string, DbError> documents_fields_json(
    ConnectionPool& pool, std::string_view company, const DocumentListFilter& filter,
    const std::optional<std::vector<std::string>>& ids);

// The document's extracted text, or none.
[[nodiscard]] std::expected<std::optional<DocumentTextRecord>, DbError> document_text_of(
    ConnectionPool& pool, std::string_view document_id);

// The fields extracted from the document, or none.
[[nodiscard]] std::expected<std::optional<DocumentExtractionRecord>, DbError>
document_extraction_of(ConnectionPool& pool, std::string_view document_id);

// The document's links (of any company), newest first.
[[nodiscard]] std::expected<std::vector<DocumentLinkRecord>, DbError> document_links_of(
    ConnectionPool& pool, std::string_view document_id);

// Adds a document row with no processing attempts yet (the record's link count and
// statement file are not stored here). False, with nothing written, when the company
// already holds a document with the same content.
[[nodiscard]] std::expected<bool, DbError> insert_document_row(ConnectionPool& pool,
                                                               const DocumentRecord& document);
[[nodiscard]] std::expected<bool, DbError> insert_document_row(Connection& connection,
                                                               const DocumentRecord& document);

// Records a processing failure: status "pending" when it may be retried, "failed" when
// not; the error text; one more attempt. An unknown id changes nothing and succeeds.
[[nodiscard]] std::expected<void, DbError> record_document_failure(ConnectionPool& pool,
                                                                   std::string_view id,
                                                                   std::string_view error,
                                                                   bool retry);

// Puts a document the worker had claimed ("extracting") back to "pending"; a document in
// any other status is left as it is.
[[nodiscard]] std::expected<void, DbError> release_document_claim(ConnectionPool& pool,
                                                                  std::string_view id);

// The counts of "pending", "extracting" and "failed" documents of all companies, read by
// three statements one after the other, with the caller's message.
[[nodiscard]] std::expected<QueueStatus, DbError> document_queue_counts(
    ConnectionPool& pool, std::optional<std::string> message);

struct DeletedDocumentRow {
    std::string sha256;
    // True when no document of any company names the content any more.
    bool unreferenced = false;
};

// Deletes a document row (its text, extraction, links and statement mapping go with it;
// its tasks and e-mail intake items keep no reference). None when no row has the id.
// Leaves the blob alone; remove_document (document_removal.h) also removes the blob.
[[nodiscard]] std::expected<std::optional<DeletedDocumentRow>, DbError> delete_document_row(
    ConnectionPool& pool, std::string_view id);

// The content hashes that document rows (of any company) name: the blobs in use.
[[nodiscard]] std::expected<std::unordered_set<std::string>, DbError> referenced_blob_keys(
    ConnectionPool& pool);

// Whether any document row names the content hash.
[[nodiscard]] std::expected<bool, DbError> blob_key_is_referenced(ConnectionPool& pool,
                                                                  std::string_view key);

// The target ids and the non-blank target labels of the company's links of that type.
[[nodiscard]] std::expected<std::unordered_set<std::string>, DbError> linked_target_ids(
    ConnectionPool& pool, std::string_view company, std::string_view target_type);

// The document mapped to that statement CSV path (compared byte for byte), or none.
[[nodiscard]] std::expected<std::optional<std::string>, DbError> document_id_for_statement_csv(
    ConnectionPool& pool, std::string_view csv_path);

}  // namespace zorvane::documents
