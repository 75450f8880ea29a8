// Opening the documents database: <data folder>/documents/documents.db in write-ahead
// log mode with foreign keys on, the schema applied at every start, and the full-text
// index of extracted text set up when the SQLite engine offers FTS5.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "src/documents/connection_pool.h"
#include "src/documents/documents_state.h"

namespace zorvane::documents {

[[nodiscard]] std::filesystem::path documents_db_path(const std::filesystem::path& data_folder);

// The schema's statements in the order they run: tables, indexes and their IF NOT EXISTS
// guards make every statement safe to run again on an existing database.
[[nodiscard]] std::span<const std::string_view> documents_schema_statements();

// Creates the blob and documents folders, opens the pool (at most five connections, each
// with a 5 s busy time-out), applies the schema and the full-text index, and returns the
// state the program keeps. Runs once at start-up, before anything else uses the
// database. Failures: the file system's or database's text; a refused schema statement
// gives "migrate failed: {reason}", a refused full-text table "fts5 virtual table:
// {reason}". Statements that ran before a failure stay in effect.
[[nodiscard]] std::expected<std::unique_ptr<DocumentsState>, std::string> init_documents_db(
    const std::filesystem::path& data_folder, PoolOptions pool_options = {});

}  // namespace zorvane::documents
