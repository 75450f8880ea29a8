/*
 * Takes e-mail attachments into the document store and keeps one row per item in
 * email_intake_items. An import decodes the content, looks for the same content under the company,
 * stores the document, writes the row and only then logs and wakes the worker; a step that fails
 * returns its text and the later ones don't run. An item that failed is written by a separate
 * insert that leaves an existing row alone. Both kinds of row count as known when ids are looked
 * up.
 */
#include "src/intake/email_intake.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "src/documents/blob_store.h"
#include "src/documents/document_queries.h"
#include "src/documents/now_utc_iso.h"
#include "src/documents/in_list.h"
#include "src/documents/pool_statements.h"
#include "src/intake/document_import.h"
#include "src/util/text.h"

namespace zorvane::intake {
namespace {

// The conflict branch sets just the document, company, import time and error, so the other columns
// keep their first values. A row left by record_intake_error becomes an imported one this way: its
// NULL document and empty company are replaced and its error goes back to NULL.
constexpr std::string_view upsert_imported_sql =
    "INSERT INTO email_intake_items (item_id, org_id, document_id, company, sender, subject, "
    "filename, received_at, imported_at, error) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL) "
    "ON CONFLICT(item_id) DO UPDATE SET document_id = excluded.document_id, "
    "company = excluded.company, imported_at = excluded.imported_at, error = NULL";

// The document is NULL and the company empty by literal, so eight values are bound for ten
// columns. OR IGNORE turns a known item_id into a no-op instead of an error.
constexpr std::string_view insert_failed_sql =
    "INSERT OR IGNORE INTO email_intake_items (item_id, org_id, document_id, company, sender, "
    "subject, filename, received_at, imported_at, error) "
    "VALUES (?, ?, NULL, '', ?, ?, ?, ?, ?, ?)";

}  // namespace

std::expected<std::vector<std::string>, std::string> known_intake_item_ids(
    documents::DocumentsState& state, const std::vector<std::string>& item_ids) {
    std::vector<std::string> known;
    // 200 ids make three statements, of 80, 80 and 40 ids. The question marks are counted from the
    // bound chunk, so a shorter last one still matches its values.
    for (std::size_t start = 0; start < item_ids.size(); start += intake_id_chunk) {
        const auto chunk = documents::bind_texts(item_ids, start, intake_id_chunk);
        auto found = documents::read_rows(
            *state.pool,
            "SELECT item_id FROM email_intake_items WHERE item_id IN (" +
                documents::question_marks(chunk.size()) + ")",
            chunk, [](const documents::Row& row) { return row.text("item_id"); });
        if (!found) {
            return std::unexpected(std::move(found.error().message));
        }
        std::move(found->begin(), found->end(), std::back_inserter(known));
    }
    return known;
}

std::optional<std::string> declared_media_type(const std::optional<std::string>& mime) {
    if (!mime) {
        return std::nullopt;
    }
    const std::string_view text = *mime;
    // Without a ";" find gives npos and substr takes the whole text. "Application/PDF; name=a"
    // becomes "application/pdf".
    const auto type =
        util::ascii_lower(util::trim_unicode_whitespace(text.substr(0, text.find(';'))));
    if (type.empty() || type == "application/octet-stream") {
        return std::nullopt;
    }
    return type;
}

std::expected<IntakeImportResult, std::string> import_intake_item(const DocumentStore& store,
                                                                  const IntakeItemInput& item,
                                                                  std::string_view company,
                                                                  std::string_view data_base64) {
    if (data_base64.size() > base64_text_limit) {
        return std::unexpected(std::string("File exceeds 25 MB limit"));
    }
    const auto trimmed = util::trim_unicode_whitespace(company);
    const auto bytes = decode_base64_task(data_base64);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    auto& pool = *store.documents.pool;
    // Asked before store_document runs: afterwards the content would be found for a new document
    // too, and already_existed would be true. The same trimmed company goes into the lookup, the
    // document and the row, so the three agree.
    const auto existing =
        documents::find_document_by_sha(pool, trimmed, documents::sha256_hex(*bytes));
    if (!existing) {
        return std::unexpected(existing.error().message);
    }
    const auto declared = declared_media_type(item.mime);
    // The media type is a view into `declared`, which has to stay alive until the call returns.
    const auto document = store_document(
        store,
        {.bytes = *bytes,
         .company = trimmed,
         .filename = item.filename,
         .source = "email",
         .media_type = declared ? std::optional<std::string_view>(*declared) : std::nullopt});
    if (!document) {
        return std::unexpected(document.error());
    }
    const auto now = documents::now_utc_iso();
    const auto written = documents::run_statement(
        pool, upsert_imported_sql,
        {std::string_view(item.id), std::string_view(item.org_id), std::string_view(document->id),
         trimmed, documents::bind_optional_text(item.sender),
         documents::bind_optional_text(item.subject), std::string_view(item.filename),
         std::string_view(item.received_at), std::string_view(now)});
    if (!written) {
        // The document stays stored; the item has no row, so the page offers it again
        // and the repeated import finds the content.
        return std::unexpected(written.error().message);
    }
    const IntakeImportResult result{document->id, existing->has_value()};
    store.log.append(applog::app_log_file, "info", "intake", "email attachment imported",
                     nlohmann::json{{"itemId", item.id},
                                    {"documentId", document->id},
                                    {"filename", item.filename},
                                    {"company", std::string(trimmed)},
                                    {"receivedAt", item.received_at},
                                    {"alreadyExisted", result.already_existed},
                                    {"status", document->status}});
    // Comes after the row is written, and also when the content existed already.
    store.documents.document_queue_notify->notify_one();
    return result;
}

std::expected<void, std::string> record_intake_error(documents::DocumentsState& state,
                                                     const IntakeItemInput& item,
                                                     std::string_view error) {
    const auto now = documents::now_utc_iso();
    // An ignored insert is a success as well; the caller isn't told whether a row was added.
    const auto written = documents::run_statement(
        *state.pool, insert_failed_sql,
        {std::string_view(item.id), std::string_view(item.org_id),
         documents::bind_optional_text(item.sender), documents::bind_optional_text(item.subject),
         std::string_view(item.filename), std::string_view(item.received_at), std::string_view(now),
         error});
    if (!written) {
        return std::unexpected(written.error().message);
    }
    return {};
}

}  // namespace zorvane::intake
