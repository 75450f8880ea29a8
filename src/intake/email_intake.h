// E-mail intake items: the page fetches the platform's items and hands them over one by
// one; each item gets one row in `email_intake_items`, so it is taken in once. An item
// counts as known (and the page's cursor may pass it) only once its row is written: an
// import answers success only after both the document and the row are committed. Failures
// are the database's texts or the messages below. Blocking; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/documents/documents_state.h"
#include "src/intake/intake_records.h"
#include "src/intake/store_document.h"

namespace zorvane::intake {

// Most ids bound in one statement.
inline constexpr std::size_t intake_id_chunk = 80;

// The given ids that have a row (failed items included), chunk after chunk of at most 80
// ids bound verbatim; the database's order within a chunk. No statement for no ids.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> known_intake_item_ids(
    documents::DocumentsState& state, const std::vector<std::string>& item_ids);

// The declared type that decides how an attachment is read: the text before any ";",
// trimmed and ASCII lower-cased. None (the type is worked out from the name and the
// content) when that is empty or "application/octet-stream", which mail programs send for
// any file.
[[nodiscard]] std::optional<std::string> declared_media_type(
    const std::optional<std::string>& mime);

// Decodes the Base64 text (at most 52,428,800 bytes, else "File exceeds 25 MB limit"
// before anything is decoded), stores it under the trimmed company with source "email"
// and writes the item's row: a new row, or for a known item its document, company and
// import time (error cleared) while its organization, sender, subject, file name and
// receipt time stay as first recorded. Logs "email attachment imported" and wakes the
// worker once.
[[nodiscard]] std::expected<IntakeImportResult, std::string> import_intake_item(
    const DocumentStore& store, const IntakeItemInput& item, std::string_view company,
    std::string_view data_base64);

// Records an item that could not be taken in, with the error text as given; an item
// that has a row already (imported or failed) keeps it unchanged.
[[nodiscard]] std::expected<void, std::string> record_intake_error(documents::DocumentsState& state,
                                                                   const IntakeItemInput& item,
                                                                   std::string_view error);

}  // namespace zorvane::intake
