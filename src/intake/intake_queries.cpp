/*
 * Reads intake rows and received documents from the database and turns them into records. The item
 * queries share one column list and one row reader, and those that run several statements gather
 * their rows through append_items. The first statement that fails ends the query with its text,
 * and the rows gathered until then are dropped. Only the query for several documents sorts and
 * removes repeats in memory, because its rows come from one statement per document.
 */
#include "src/intake/intake_queries.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "src/documents/in_list.h"
#include "src/documents/pool_statements.h"
#include "src/documents/row_columns.h"
#include "src/intake/email_intake.h"
#include "src/util/text.h"

namespace zorvane::intake {
namespace {

// Has to name each column that read_item_row reads; the callers append their own WHERE clause.
constexpr std::string_view item_columns_sql =
    "SELECT item_id, org_id, document_id, company, sender, subject, filename, received_at "
    "FROM email_intake_items";

// The columns are read in two groups by the type of their fields. document_id belongs to the
// optional ones because an item that failed to import has NULL there, while its company is an
// empty text and fits the first group.
std::expected<IntakeItemRecord, documents::DbError> read_item_row(const documents::Row& row) {
    IntakeItemRecord item;
    if (auto texts =
            documents::read_text_columns<std::string>(row, {{"item_id", &item.item_id},
                                                            {"org_id", &item.org_id},
                                                            {"company", &item.company},
                                                            {"filename", &item.filename},
                                                            {"received_at", &item.received_at}});
        !texts) {
        return std::unexpected(std::move(texts.error()));
    }
    if (auto optional_texts = documents::read_text_columns<std::optional<std::string>>(
            row, {{"document_id", &item.document_id},
                  {"sender", &item.sender},
                  {"subject", &item.subject}});
        !optional_texts) {
        return std::unexpected(std::move(optional_texts.error()));
    }
    return item;
}

// The query also returns updated_at, which serves the ordering and isn't read here.
std::expected<IntakeReceivedDocument, documents::DbError> read_received_row(
    const documents::Row& row) {
    IntakeReceivedDocument document;
    if (auto texts = documents::read_text_columns<std::string>(
            row,
            {{"id", &document.id}, {"company", &document.company}, {"status", &document.status}});
        !texts) {
        return std::unexpected(std::move(texts.error()));
    }
    return document;
}

// Appends the rows of one statement to `items`.
std::expected<void, std::string> append_items(documents::DocumentsState& state,
                                              const std::string& sql,
                                              const documents::Parameters& parameters,
                                              std::vector<IntakeItemRecord>& items) {
    auto found = documents::read_rows(*state.pool, sql, parameters, read_item_row);
    if (!found) {
        return std::unexpected(std::move(found.error().message));
    }
    std::move(found->begin(), found->end(), std::back_inserter(items));
    return {};
}

}  // namespace

// Only received_at decides, so which item comes back is left to the database when two share the
// latest time. A document without items is a success holding no value, not an error.
std::expected<std::optional<IntakeItemRecord>, std::string> intake_item_for_document(
    documents::DocumentsState& state, std::string_view document_id) {
    static const std::string sql =
        std::string(item_columns_sql) + " WHERE document_id = ? ORDER BY received_at DESC LIMIT 1";
    auto found = documents::read_first_row(*state.pool, sql, {document_id}, read_item_row);
    if (!found) {
        return std::unexpected(std::move(found.error().message));
    }
    return std::move(*found);
}

std::expected<std::vector<IntakeItemRecord>, std::string> intake_items_by_ids(
    documents::DocumentsState& state, const std::vector<std::string>& item_ids) {
    std::vector<IntakeItemRecord> items;
    // The step equals the chunk size, so 100 ids give one statement for ids 0 to 79 and one for 80
    // to 99. With no ids the loop doesn't run and the answer is empty.
    for (std::size_t start = 0; start < item_ids.size(); start += intake_id_chunk) {
        const auto chunk = documents::bind_texts(item_ids, start, intake_id_chunk);
        const auto sql = std::string(item_columns_sql) + " WHERE item_id IN (" +
                         documents::question_marks(chunk.size()) + ")";
        if (auto appended = append_items(state, sql, chunk, items); !appended) {
            return std::unexpected(std::move(appended.error()));
        }
    }
    return items;
}

std::expected<std::vector<IntakeItemRecord>, std::string> intake_items_for_documents(
    documents::DocumentsState& state, const std::vector<std::string>& document_ids) {
    static const std::string sql = std::string(item_columns_sql) + " WHERE document_id = ?";
    std::vector<IntakeItemRecord> gathered;
    for (const auto& id : document_ids) {
        // Trimming serves the blank test alone; the id is bound as given, so one with spaces
        // around it matches only a document_id stored with them.
        if (util::trim_unicode_whitespace(id).empty()) {
            continue;
        }
        if (auto appended = append_items(state, sql, {std::string_view(id)}, gathered); !appended) {
            return std::unexpected(std::move(appended.error()));
        }
    }
    // By receivedAt, byte by byte; equal times keep the order they were gathered in.
    std::vector<std::size_t> order(gathered.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts indexes instead of records. std::sort doesn't keep the order of equal elements, so the
    // index breaks ties: for times "b", "a", "b" the order becomes 1, 0, 2.
    std::sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
        const int compared = gathered[left].received_at.compare(gathered[right].received_at);
        return compared != 0 ? compared < 0 : left < right;
    });
    // An item met twice (its document given twice) is answered once, wherever the
    // repeats fall after the sort.
    std::vector<IntakeItemRecord> items;
    // Remembers the item ids answered so far. insert copies the id before the record is moved out,
    // and each index occurs once in `order`, so no moved-from record is read again.
    std::unordered_set<std::string> answered;
    for (const auto index : order) {
        if (answered.insert(gathered[index].item_id).second) {
            items.push_back(std::move(gathered[index]));
        }
    }
    return items;
}

std::expected<std::vector<IntakeReceivedDocument>, std::string> intake_received_documents(
    documents::DocumentsState& state) {
    // The left join keeps documents without an intake item, which pass only if their source is
    // 'task_upload'; a non-null i.document_id means an item matched. A document with two items is
    // joined twice, and DISTINCT folds the pair into one row since no item column is selected.
    auto found = documents::read_rows(
        *state.pool,
        "SELECT DISTINCT d.id, d.company, d.status, d.updated_at FROM documents d "
        "LEFT JOIN email_intake_items i ON i.document_id = d.id "
        "WHERE d.status IN ('pending', 'extracting', 'ready', 'failed') "
        "AND (i.document_id IS NOT NULL OR d.source = 'task_upload') "
        "ORDER BY d.updated_at ASC",
        {}, read_received_row);
    if (!found) {
        return std::unexpected(std::move(found.error().message));
    }
    return std::move(*found);
}

}  // namespace zorvane::intake
