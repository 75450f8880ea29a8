// Links between stored documents and the TallyPrime targets they support (a voucher, a
// ledger), made one at a time or in batches, removed, and looked up by target.
//
// A link's natural key is (document, target type, target id). Single-link operations run
// their statements one by one on connections borrowed from the pool; a batch holds one
// connection inside one write transaction from its first statement to its commit.
// Failures are the database's own texts, or the fixed messages below. Blocking; any
// thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_table.h"
#include "src/documents/connection_pool.h"
#include "src/documents/document_records.h"

namespace zorvane::intake {

// One link to make, as the page sends it inside a batch (an object, or an array of six).
struct DocumentLinkInput {
    std::string document_id;
    std::string target_type;
    std::string target_id;
    std::optional<std::string> target_label{};
    std::string link_method;
    std::optional<double> confidence{};

    static const auto& record_table() {
        static const auto table = records::table(
            "DocumentLinkInput", records::key("documentId", &DocumentLinkInput::document_id),
            records::key("targetType", &DocumentLinkInput::target_type),
            records::key("targetId", &DocumentLinkInput::target_id),
            records::key("targetLabel", &DocumentLinkInput::target_label),
            records::key("linkMethod", &DocumentLinkInput::link_method),
            records::key("confidence", &DocumentLinkInput::confidence));
        return table;
    }
};

// The verdict on one input of a batch, in the input's position.
struct LinkBatchResult {
    std::string document_id;  // trimmed
    std::string target_id;    // trimmed
    bool ok = false;          // the link exists after the batch
    std::string message;

    friend bool operator==(const LinkBatchResult&, const LinkBatchResult&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("LinkBatchResult", records::key("documentId", &LinkBatchResult::document_id),
                           records::key("targetId", &LinkBatchResult::target_id),
                           records::key("ok", &LinkBatchResult::ok),
                           records::key("message", &LinkBatchResult::message));
        return table;
    }
};

inline constexpr std::string_view link_verdict_required =
    "documentId, targetType and targetId are required";
inline constexpr std::string_view link_verdict_no_document = "Document not found";
inline constexpr std::string_view link_verdict_exists = "already linked";
inline constexpr std::string_view link_verdict_linked = "linked";

// Links the document (id exactly as given) to the target, or updates the existing link of
// that document to that target: its label, method and confidence are replaced (a label or
// confidence left out clears the stored one), its id, company and creation time stay.
// The link takes the document's company. A blank method is stored as "manual". Answers
// the stored link; "Document not found: {id}" when no document has the id.
[[nodiscard]] std::expected<documents::DocumentLinkRecord, std::string> link_document(
    documents::ConnectionPool& pool, const DocumentLinkInput& input);

// Removes the link with that id; "Link not found: {id}" when there is none.
[[nodiscard]] std::expected<void, std::string> unlink_document(documents::ConnectionPool& pool,
                                                               std::string_view link_id);

// The links of the trimmed company and the type (as given) whose target id or label is
// one of `target_ids`, each link once, newest first. One statement with every id bound
// twice; an empty list answers nothing without asking the database.
[[nodiscard]] std::expected<std::vector<documents::DocumentLinkRecord>, std::string>
links_for_target(documents::ConnectionPool& pool, std::string_view company,
                 std::string_view target_type, const std::vector<std::string>& target_ids);

// Every target id, and every label that is not made of spaces only, of the trimmed
// company's links of that type; each text once, in no defined order.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> linked_target_ids_of(
    documents::ConnectionPool& pool, std::string_view company, std::string_view target_type);

// Links many documents inside one write transaction (BEGIN IMMEDIATE, so the batch waits
// for other writers at its start, within the connection's busy time-out, instead of
// being refused half way). Document ids, target types and target ids are trimmed; an
// input that names no document, names nothing, or whose link exists already gets its
// verdict and the batch goes on; an existing link is left exactly as stored. Any failing
// statement, the commit included, rolls the whole batch back and answers that failure's
// text: no link of the batch remains and no verdict is answered.
[[nodiscard]] std::expected<std::vector<LinkBatchResult>, std::string> link_documents_batch(
    documents::ConnectionPool& pool, const std::vector<DocumentLinkInput>& inputs);

}  // namespace zorvane::intake
