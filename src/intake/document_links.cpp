/*
 * Writes and reads rows of document_links, the table that ties a stored document to a target. Both
 * ways of linking end in upsert_link, which takes the document's company from the document row the
 * caller has just read, so a link cannot be made for a document that was not found. A single link
 * may overwrite an existing one and is then read back by its key, while a batch leaves an existing
 * link alone and reports it. Inside, failures travel as DbError; the public functions reduce them
 * to their message text.
 */
#include "src/intake/document_links.h"

#include <utility>

#include "src/documents/document_queries.h"
#include "src/documents/document_rows.h"
#include "src/documents/now_utc_iso.h"
#include "src/documents/pool_statements.h"
#include "src/documents/write_transaction.h"
#include "src/util/random_id.h"
#include "src/util/text.h"

namespace zorvane::intake {
namespace {

using documents::BindValue;
using documents::DbError;
using documents::DocumentLinkRecord;

// Ends with a line break so that a WHERE clause can be appended directly. The reads that use it
// hand their rows to read_document_link_row, so the column list and that reader have to change
// together.
constexpr std::string_view link_columns =
    "SELECT id, document_id, company, target_type, target_id, target_label, link_method,\n"
    "  confidence, created_at\n"
    "FROM document_links\n";

// Looks up by the same three columns that the upsert names in ON CONFLICT, so it finds the row
// that an insert would collide with, and at most one. The text is built on the first call and
// shared afterwards; the initialisation of a local static is thread-safe.
const std::string& link_by_target_sql() {
    static const std::string sql =
        std::string(link_columns) + "WHERE document_id = ? AND target_type = ? AND target_id = ?\n";
    return sql;
}

// Inserts a link, or refreshes the label, method and confidence of the existing link of
// the same document to the same target; the existing row keeps its id, company and time.
constexpr std::string_view link_upsert_sql =
    "\n"
    "INSERT INTO document_links (id, document_id, company, target_type, target_id,\n"
    "  target_label, link_method, confidence, created_at)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(document_id, target_type, target_id) DO UPDATE SET\n"
    "  target_label = excluded.target_label,\n"
    "  link_method = excluded.link_method,\n"
    "  confidence = excluded.confidence\n";

// The method as given when it holds anything but white space, else "manual".
std::string_view link_method_or_manual(std::string_view method) {
    // Only the test uses the trimmed text: " auto " is stored with its spaces, while "   " and ""
    // become "manual".
    return util::trim_unicode_whitespace(method).empty() ? std::string_view("manual") : method;
}

// Tests for presence, not for the value: a confidence of 0.0 is bound as 0.0, and only a missing
// one becomes NULL.
BindValue optional_real(const std::optional<double>& value) {
    if (value) {
        return *value;
    }
    return nullptr;
}

// Runs the upsert on `source` (the pool, or the batch's connection).
template <typename Source>
std::expected<void, DbError> upsert_link(Source& source, std::string_view document_id,
                                         std::string_view company, std::string_view target_type,
                                         std::string_view target_id,
                                         const std::optional<std::string>& target_label,
                                         std::string_view link_method,
                                         const std::optional<double>& confidence) {
    // Id and time are made for every call, but they reach the table only when a new row is
    // inserted. On a conflict the update names neither, so the id made here is then not the stored
    // link's id and must not be reported as such.
    const auto id = util::new_uuid_v4();
    const auto created_at = documents::now_utc_iso();
    // The nine values are bound by position and must keep the order of the column list in
    // link_upsert_sql.
    const auto ran = documents::run_statement(
        source, link_upsert_sql,
        {id, document_id, company, target_type, target_id,
         documents::bind_optional_text(target_label), link_method_or_manual(link_method),
         optional_real(confidence), created_at});
    if (!ran) {
        return std::unexpected(ran.error());
    }
    return {};
}

// What one batch input comes to: a verdict, or a failure that ends the batch.
std::expected<LinkBatchResult, DbError> link_one_of_batch(documents::Connection& connection,
                                                          const DocumentLinkInput& input) {
    // These are views into `input`, which has to outlive them; the result below takes its own
    // copies. The trimmed texts serve both for the lookups and for the insert, so " V1 " and "V1"
    // count as the same target in a batch.
    const auto document_id = util::trim_unicode_whitespace(input.document_id);
    const auto target_type = util::trim_unicode_whitespace(input.target_type);
    const auto target_id = util::trim_unicode_whitespace(input.target_id);
    LinkBatchResult result{std::string(document_id), std::string(target_id), false, {}};
    // Fills in the shared result and returns a copy of it, so each exit carries the trimmed ids.
    const auto verdict = [&](bool ok, std::string_view message) {
        result.ok = ok;
        result.message = message;
        return result;
    };
    // A refused input is an ordinary value, not an error: the caller carries on with the next
    // input and the transaction stays open.
    if (document_id.empty() || target_type.empty() || target_id.empty()) {
        return verdict(false, link_verdict_required);
    }

    static const std::string document_sql =
        std::string(documents::document_columns_sql) + " WHERE d.id = ?";
    // The answer has two layers: the outer one says whether the statement ran, the inner one
    // whether a row was found. Only a failure in the outer layer ends the batch.
    const auto document =
        documents::read_first_row(connection, document_sql, {document_id}, documents::read_document_row);
    if (!document) {
        return std::unexpected(document.error());
    }
    if (!*document) {
        return verdict(false, link_verdict_no_document);
    }

    // Looking first is what keeps an existing link unchanged, since the upsert would replace its
    // label, method and confidence. The read uses the batch's own connection and so sees earlier
    // inserts of the same batch: the same link given twice answers "linked" and then "already
    // linked".
    const auto existing = documents::read_first_row(connection, link_by_target_sql(),
                                                    {document_id, target_type, target_id},
                                                    documents::read_document_link_row);
    if (!existing) {
        return std::unexpected(existing.error());
    }
    if (*existing) {
        return verdict(true, link_verdict_exists);
    }

    // Runs on the transaction's connection, not on the pool; a statement on another connection
    // would not be rolled back with the batch.
    const auto stored = upsert_link(connection, document_id, (*document)->company, target_type,
                                    target_id, input.target_label, input.link_method,
                                    input.confidence);
    if (!stored) {
        return std::unexpected(stored.error());
    }
    return verdict(true, link_verdict_linked);
}

}  // namespace

std::expected<DocumentLinkRecord, std::string> link_document(documents::ConnectionPool& pool,
                                                             const DocumentLinkInput& input) {
    // The ids are used untrimmed here, unlike in a batch: " V1" and "V1" make two different links.
    const auto document = documents::get_document(pool, input.document_id);
    if (!document) {
        return std::unexpected(document.error().message);
    }
    if (!*document) {
        return std::unexpected("Document not found: " + input.document_id);
    }
    const auto stored = upsert_link(pool, input.document_id, (*document)->company,
                                    input.target_type, input.target_id, input.target_label,
                                    input.link_method, input.confidence);
    if (!stored) {
        return std::unexpected(stored.error().message);
    }
    // The stored row is fetched by its key because the upsert does not tell whether it inserted or
    // updated. After an update the row still has its older id and creation time, which only the
    // table knows.
    auto read_back = documents::read_first_row(
        pool, link_by_target_sql(), {input.document_id, input.target_type, input.target_id},
        documents::read_document_link_row);
    if (!read_back) {
        return std::unexpected(std::move(read_back.error().message));
    }
    if (!*read_back) {
        // Removed by another caller between the two statements.
        return std::unexpected(std::string("the stored link could not be read back"));
    }
    return std::move(**read_back);
}

std::expected<void, std::string> unlink_document(documents::ConnectionPool& pool,
                                                 std::string_view link_id) {
    const auto deleted =
        documents::run_statement(pool, "DELETE FROM document_links WHERE id = ?", {link_id});
    if (!deleted) {
        return std::unexpected(deleted.error().message);
    }
    // The statement succeeds even when no row matches, so the count of deleted rows is what tells
    // an unknown id from a removed link.
    if (*deleted == 0) {
        return std::unexpected("Link not found: " + std::string(link_id));
    }
    return {};
}

std::expected<std::vector<DocumentLinkRecord>, std::string> links_for_target(
    documents::ConnectionPool& pool, std::string_view company, std::string_view target_type,
    const std::vector<std::string>& target_ids) {
    // Without this exit the statement would be built with an empty IN () list.
    if (target_ids.empty()) {
        return std::vector<DocumentLinkRecord>{};
    }
    // Only question marks are joined into the SQL, never the ids themselves; three ids give "?, ?,
    // ?".
    std::string placeholders;
    for (std::size_t index = 0; index < target_ids.size(); ++index) {
        placeholders += index == 0 ? "?" : ", ?";
    }
    // Both conditions stand in one WHERE joined by OR, so a link whose id and label both match
    // still comes back once.
    const std::string sql = std::string(link_columns) +
                            "WHERE company = ? AND target_type = ?\n"
                            "  AND (target_id IN (" +
                            placeholders + ") OR target_label IN (" + placeholders +
                            "))\n"
                            "ORDER BY created_at DESC\n";
    // The order of the values follows the question marks: company, type, all ids for target_id,
    // then all ids again for target_label. Three ids make 2 * 3 + 2 = 8 values. The ids go in as
    // views, so `target_ids` must stay unchanged until the read is done.
    documents::Parameters parameters;
    parameters.reserve(2 * target_ids.size() + 2);
    parameters.push_back(util::trim_unicode_whitespace(company));
    parameters.push_back(target_type);
    for (int round = 0; round < 2; ++round) {
        for (const auto& id : target_ids) {
            parameters.push_back(std::string_view(id));
        }
    }
    auto links = documents::read_rows(pool, sql, parameters, documents::read_document_link_row);
    if (!links) {
        return std::unexpected(std::move(links.error().message));
    }
    return std::move(*links);
}

std::expected<std::vector<std::string>, std::string> linked_target_ids_of(
    documents::ConnectionPool& pool, std::string_view company, std::string_view target_type) {
    auto ids =
        documents::linked_target_ids(pool, util::trim_unicode_whitespace(company), target_type);
    if (!ids) {
        return std::unexpected(std::move(ids.error().message));
    }
    // Moves the texts one by one into a vector, in whatever order the container of the query
    // yields them.
    return std::vector<std::string>(std::make_move_iterator(ids->begin()),
                                    std::make_move_iterator(ids->end()));
}

std::expected<std::vector<LinkBatchResult>, std::string> link_documents_batch(
    documents::ConnectionPool& pool, const std::vector<DocumentLinkInput>& inputs) {
    // The verdicts are handed out only after the transaction has ended well, so a "linked" never
    // reaches the caller for a row that was rolled back.
    auto results = documents::in_write_transaction(
        pool,
        [&](documents::Connection& connection) -> std::expected<std::vector<LinkBatchResult>, DbError> {
            std::vector<LinkBatchResult> verdicts;
            verdicts.reserve(inputs.size());
            for (const auto& input : inputs) {
                // A failed statement may have ended the transaction already (SQLite rolls
                // back by itself on some errors); stopping here keeps later inserts from
                // landing outside it.
                auto verdict = link_one_of_batch(connection, input);
                if (!verdict) {
                    return std::unexpected(std::move(verdict.error()));
                }
                verdicts.push_back(std::move(*verdict));
            }
            return verdicts;
        });
    if (!results) {
        return std::unexpected(std::move(results.error().message));
    }
    // Moved out by hand because the failure type differs: DbError inside, plain text outside.
    return std::move(*results);
}

}  // namespace zorvane::intake
