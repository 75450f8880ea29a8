// Reading document rows into records, and the texts that searches are built from. Pure
// functions over one row (valid until its statement steps again); any thread.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "src/documents/db_error.h"
#include "src/documents/document_records.h"
#include "src/documents/sqlite_connection.h"

namespace zorvane::documents {

// The start of every statement that reads whole documents: fourteen stored columns (the
// document's number of links, any company, as link_count) and its statement file as
// statement_csv_path, in the order of DocumentRecord's keys. Callers append their clauses
// (" WHERE d.id = ?") directly.
inline constexpr std::string_view document_columns_sql =
    "\n"
    "SELECT\n"
    "  d.id, d.company, d.sha256, d.filename, d.media_type, d.byte_size,\n"
    "  d.page_count, d.doc_type, d.status, d.error, d.source,\n"
    "  d.link_count,\n"
    "  d.created_at, d.updated_at,\n"
    "  s.csv_path AS statement_csv_path\n"
    "FROM documents d\n"
    "LEFT JOIN document_statements s ON s.document_id = d.id\n";

// The columns of a list row: document_columns_sql's first fourteen, from the documents
// table alone. A list reads the statement files of its documents once, before its rows
// (StatementPaths), instead of looking each row's up in document_statements.
inline constexpr std::string_view document_list_columns_sql =
    "\n"
    "SELECT\n"
    "  d.id, d.company, d.sha256, d.filename, d.media_type, d.byte_size,\n"
    "  d.page_count, d.doc_type, d.status, d.error, d.source,\n"
    "  d.link_count,\n"
    "  d.created_at, d.updated_at\n"
    "FROM documents d\n";

// The statement files of a list's documents by document id. A stored path that is not a
// text keeps the failure reading it gave, reported when its document's row is written.
using StatementPaths = std::map<std::string, std::expected<std::string, DbError>, std::less<>>;

// A row selected with document_columns_sql. Fails when a column is missing or holds a
// value of another storage class. Negative sizes and counts read as 0; a page or link
// count beyond 32 bits keeps its low 32 bits.
[[nodiscard]] std::expected<DocumentRecord, DbError> read_document_row(const Row& row);

// A row selected with document_list_columns_sql written as the JSON object of the record
// read_document_row would give for the same document, straight from the row: the columns
// are read by position, one per key of the record, the statement file is the document's
// entry in `statement_paths`, and no record is made. Fails as read_document_row does.
[[nodiscard]] std::expected<void, DbError> write_document_row_json(
    std::string& out, const Row& row, const StatementPaths& statement_paths);

// A row of document_links, columns read by name.
[[nodiscard]] std::expected<DocumentLinkRecord, DbError> read_document_link_row(const Row& row);

// A row of the full-text search: the document columns plus the computed "snippet".
[[nodiscard]] std::expected<DocumentSearchHit, DbError> read_document_search_hit(const Row& row);

// A row of the fallback (LIKE) search: the document, with fallback_search_snippet of its
// filename and the search text.
[[nodiscard]] std::expected<DocumentSearchHit, DbError> read_document_list_row(
    const Row& row, std::string_view search_text);

// Adds the row's "id" column to the set (a value already there is not added twice).
[[nodiscard]] std::expected<void, DbError> read_id_row(const Row& row,
                                                       std::unordered_set<std::string>& ids);

// The excerpt of a fallback hit: "…{filename}…" when the filename contains the search
// text (full Unicode lower case on both sides), otherwise "…{search text}…".
[[nodiscard]] std::string fallback_search_snippet(std::string_view filename,
                                                  std::string_view search_text);

// The full-text match expression for a user's search text: each word (split at Unicode
// white space) becomes a quoted prefix term, "word"*, with its double quotes doubled, so
// nothing the user types acts as query syntax. A blank text gives the empty text.
[[nodiscard]] std::string join_search_terms(std::string_view search_text);

// The words of a search text: split at Unicode white space, empty words dropped.
[[nodiscard]] std::vector<std::string> search_words(std::string_view search_text);

// `text` as one quoted full-text phrase, its double quotes doubled.
[[nodiscard]] std::string quoted_search_phrase(std::string_view text);

}  // namespace zorvane::documents
