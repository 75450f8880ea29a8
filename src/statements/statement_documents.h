// Statement documents: a document of the store tied to a statement CSV file of the
// "statement-extracts" folder by a statement mapping (document_statements), which holds
// the statement's extraction JSON. Saving attaches a CSV to the document the caller names,
// else to the document already mapped to the same path, else to the company's document
// whose file name matches (images and PDFs first), else stores the CSV itself as a new
// document.
//
// A save without a document id never moves a mapping to another CSV path: the file-name
// search passes over documents mapped elsewhere, and a CSV whose content is already a
// document mapped elsewhere is refused (the sync skips it). So the folder sync settles:
// the same folder synced twice saves nothing the second time.
//
// Saves are serialised in the process by one lock; the mapping and the document's doc
// type and status are written in one transaction. Blocking; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_table.h"
#include "src/documents/document_records.h"
#include "src/intake/store_document.h"

namespace zorvane::statements {

// A document's statement mapping as the page reads it.
struct StatementRecord {
    std::string document_id;
    std::string csv_path;
    std::string extraction_json;  // the stored JSON text, not parsed

    friend bool operator==(const StatementRecord&, const StatementRecord&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("StatementRecord", records::key("documentId", &StatementRecord::document_id),
                           records::key("csvPath", &StatementRecord::csv_path),
                           records::key("extractionJson", &StatementRecord::extraction_json));
        return table;
    }
};

// What a save is given; every text is trimmed, and an empty optional one counts as absent.
struct StatementSaveInput {
    std::optional<std::string> document_id{};
    std::string company{};
    std::optional<std::string> filename{};
    std::string csv_path{};
    std::optional<std::string> extraction_json{};
    std::optional<std::string> doc_type{};  // not trimmed; only the two statement types count
};

enum class StatementSaveFailure {
    Refused,
    // The CSV's content is already a document mapped to another CSV path; nothing changed.
    MappedElsewhere,
};

struct StatementSaveError {
    StatementSaveFailure kind = StatementSaveFailure::Refused;
    std::string message;
};

inline constexpr std::string_view outside_statement_folder_message =
    "Path is outside the app data directory";

// The CSV path resolved (links of its existing part followed), when it lies inside
// <data folder>/statement-extracts; a path with a ".." component is refused outright.
[[nodiscard]] std::expected<std::filesystem::path, std::string> ensure_in_app_data_dir(
    const std::filesystem::path& data_folder, std::string_view csv_path);

// The JSON with "documentId" and "csvPath" set when it is an object (text that does not
// parse becomes {}; any other value stays as it is), written compact with keys in byte
// order.
[[nodiscard]] std::string set_extraction_statement_refs(std::string_view json_text,
                                                         std::string_view document_id,
                                                         std::string_view csv_path);

// "credit_card_statement" or "bank_statement": the JSON's "docType" when it is one of the
// two (and `json_decides`), else the argument when it is exactly one of them, else
// "bank_statement".
[[nodiscard]] std::string statement_doc_type(std::string_view json_text,
                                             const std::optional<std::string>& doc_type,
                                             bool json_decides = true);

// Saves the statement CSV as the statement of a document and answers the document read
// back. Failures: "csvPath is required", "Path is outside the app data directory", the
// statement reader's message, "Document not found: {id}", "company or documentId is
// required", the refusal of a CSV already stored as a document mapped elsewhere, or the
// file system's, store's or database's text.
[[nodiscard]] std::expected<documents::DocumentRecord, StatementSaveError> save_statement_csv(
    const intake::DocumentStore& store, const StatementSaveInput& input);

// The mapping of the trimmed id, answered with the id as given; "No statement mapping for
// document: {id}" when there is none.
[[nodiscard]] std::expected<StatementRecord, std::string> get_statement(
    documents::ConnectionPool& pool, std::string_view id);

// The full paths of the regular files named "*.csv" (extension exactly "csv") directly
// in <data folder>/statement-extracts, in byte order; none when the folder is missing.
// Folders and symbolic links are left out.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> list_statement_extract_files(
    const std::filesystem::path& data_folder);

// Saves every listed file that is not yet a statement as a statement document of the
// trimmed company and answers the documents saved, in list order. Every file is tried;
// when some fail, the answer is one message naming each failed file with its reason (the
// files saved in this run stay saved). "company is required" for a blank company.
[[nodiscard]] std::expected<std::vector<documents::DocumentRecord>, std::string>
sync_statement_extracts(const intake::DocumentStore& store, std::string_view company);

}  // namespace zorvane::statements
