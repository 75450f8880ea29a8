// Reading the store without changing it: a company's documents by filter, one document
// with its text, fields and links, a document's bytes as Base64, and the search. Failures
// are the database's or file system's texts, or "Document not found: {id}" with the id as
// given (ids are not trimmed). Blocking; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/reply_encoders.h"
#include "src/documents/document_records.h"
#include "src/documents/documents_state.h"

namespace zorvane::intake {

// The documents of the trimmed company that pass the filter (none: all), newest first,
// written as the JSON array of their records.
[[nodiscard]] std::expected<records::WrittenReply, std::string> list_company_documents(
    documents::DocumentsState& state, std::string_view company,
    const std::optional<documents::DocumentListFilter>& filter);

// The records and extracted fields of the trimmed company's documents that pass the filter
// (with `ids`: only those, at most 5,000 of at most 320,000 bytes in all, else a failure),
// newest first, at most 5,000,
// written as documents_fields_json writes them. No text, no links.
[[nodiscard]] std::expected<records::WrittenReply, std::string> company_documents_fields(
    documents::DocumentsState& state, std::string_view company,
    const std::optional<std::vector<std::string>>& ids,
    const std::optional<documents::DocumentListFilter>& filter);

// The document, its text, its fields and its links (newest first), each read by a
// statement of its own.
[[nodiscard]] std::expected<documents::DocumentDetail, std::string> read_document_detail(
    documents::DocumentsState& state, std::string_view id);

// The document's stored bytes, Base64-encoded (padded, one line).
[[nodiscard]] std::expected<std::string, std::string> read_document_base64(
    documents::DocumentsState& state, const std::filesystem::path& data_folder,
    std::string_view id);

// The hits for the query among the trimmed company's documents: at most `limit` (20 when
// none; at least 1, at most 100). A blank query answers no hits.
[[nodiscard]] std::expected<std::vector<documents::DocumentSearchHit>, std::string>
search_company_documents(documents::DocumentsState& state, std::string_view company,
                         std::string_view query, std::optional<std::uint32_t> limit);

}  // namespace zorvane::intake
