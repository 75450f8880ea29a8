// Reading the e-mail intake rows and the documents they produced; nothing is changed.
// Failures are the database's texts. Blocking; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/documents/documents_state.h"
#include "src/intake/intake_records.h"

namespace zorvane::intake {

// The item of the document with the latest receivedAt text; none when it has none.
[[nodiscard]] std::expected<std::optional<IntakeItemRecord>, std::string> intake_item_for_document(
    documents::DocumentsState& state, std::string_view document_id);

// The rows of the ids, chunk after chunk of at most 80 (the database's order within a
// chunk); an id given in two chunks is answered twice.
[[nodiscard]] std::expected<std::vector<IntakeItemRecord>, std::string> intake_items_by_ids(
    documents::DocumentsState& state, const std::vector<std::string>& item_ids);

// The items of the documents (blank ids skipped, others bound verbatim), ordered by
// receivedAt byte by byte, stable; each item answered once, at its first place.
[[nodiscard]] std::expected<std::vector<IntakeItemRecord>, std::string> intake_items_for_documents(
    documents::DocumentsState& state, const std::vector<std::string>& document_ids);

// The documents of every company that came by e-mail or were marked as task uploads and
// are "pending", "extracting", "ready" or "failed", least recently updated first.
[[nodiscard]] std::expected<std::vector<IntakeReceivedDocument>, std::string>
intake_received_documents(documents::DocumentsState& state);

}  // namespace zorvane::intake
