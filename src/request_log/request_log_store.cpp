/*
 * Keeps request log entries in one SQLite table from storing to deletion. An entry goes in with
 * uploaded 0, is read back in pages ordered by finished_at_ms and id, and gets uploaded 1 when the
 * caller reports it sent. The age prune and the size trim delete rows independently of that cycle,
 * so an id read earlier may have no row later. The queries measure texts in bytes, the answer cut
 * in UTF-16 code units.
 */
#include "src/request_log/request_log_store.h"

#include "src/documents/in_list.h"
#include "src/documents/pool_statements.h"
#include "src/util/text.h"

namespace zorvane::request_log {
namespace {

// Ignoring a repeated id also means that storing a sent entry again does not put uploaded back to
// 0.
constexpr std::string_view kInsert =
    "INSERT OR IGNORE INTO tally_requests (id, company, finished_at_ms, entry_json, uploaded) "
    "VALUES (?, ?, ?, ?, 0)";
constexpr std::string_view kPrune =
    "DELETE FROM tally_requests WHERE (uploaded = 1 AND finished_at_ms < ?) OR finished_at_ms < ?";
// Sums bytes from the newest row down; without the cast to BLOB, length() would count characters.
// Limit 100 with sizes 60, 30, 20, 5 gives sums 60, 90, 110, 115, so the last two go, although the
// 5 alone would have fitted. The id in the ordering gives rows of the same millisecond separate
// sums.
constexpr std::string_view kRowsOverLimit =
    "SELECT id FROM (SELECT id, SUM(length(CAST(entry_json AS BLOB))) OVER (ORDER BY "
    "finished_at_ms DESC, id DESC) AS kept FROM tally_requests) WHERE kept > ?";
constexpr std::string_view kPendingFirst =
    "SELECT id, company, finished_at_ms, length(CAST(entry_json AS BLOB)) AS bytes FROM "
    "tally_requests WHERE uploaded = 0 ORDER BY finished_at_ms, id LIMIT ?";
// Resumes by the values of a row instead of an offset, so rows deleted between two pages shift
// nothing. After (500, "b") the row (500, "c") qualifies and (500, "a") does not. The condition
// must agree with the ORDER BY, or rows would be skipped or repeated.
constexpr std::string_view kPendingAfter =
    "SELECT id, company, finished_at_ms, length(CAST(entry_json AS BLOB)) AS bytes FROM "
    "tally_requests WHERE uploaded = 0 AND (finished_at_ms > ? OR (finished_at_ms = ? AND id > ?)) "
    "ORDER BY finished_at_ms, id LIMIT ?";
constexpr std::string_view kEntryText = "SELECT entry_json FROM tally_requests WHERE id = ?";
constexpr std::string_view kMark = "UPDATE tally_requests SET uploaded = 1 WHERE id = ?";

// Rows deleted per statement by the size trim: each chunk holds the write lock only for a
// moment, so a task or document write waits milliseconds, not the whole trim.
constexpr std::size_t kTrimChunk = 256;

// The UTF-16 code units of one character of `bytes` UTF-8 bytes: a four-byte sequence lies
// outside the basic plane and takes a surrogate pair.
[[nodiscard]] constexpr std::int64_t utf16_units(std::size_t bytes) {
    return bytes == 4 ? 2 : 1;
}

// The store answers its callers' errors as plain texts (the loop writes them to standard
// error as they are).
template <typename T>
[[nodiscard]] std::expected<T, std::string> as_text_error(
    std::expected<T, documents::DbError> value) {
    if (!value) {
        return std::unexpected(std::move(value.error().message));
    }
    return std::move(*value);
}

// For statements whose count of changed rows nobody needs.
[[nodiscard]] std::expected<void, std::string> without_count(
    std::expected<std::int64_t, documents::DbError> changed) {
    if (!changed) {
        return std::unexpected(std::move(changed.error().message));
    }
    return {};
}

}  // namespace

std::int64_t utf16_length(std::string_view text) {
    std::int64_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = util::next_char_offset(text, at);
        units += utf16_units(end - at);
        at = end;
    }
    return units;
}

std::string cut_answer_text(const std::string& text, std::string_view marker_start,
                            std::string_view marker_end) {
    // Quick answer for the usual case: fewer bytes than the threshold means fewer units.
    if (static_cast<std::int64_t>(text.size()) <= answer_cut_threshold) {
        return text;
    }
    // Many bytes need not mean many units: 8,000,000 characters of three bytes are 24,000,000
    // bytes but 8,000,000 units, and such a text stays whole.
    const std::int64_t units = utf16_length(text);
    if (units <= answer_cut_threshold) {
        return text;
    }
    std::size_t kept_bytes = 0;
    std::int64_t kept_units = 0;
    while (kept_bytes < text.size()) {
        const std::size_t end = util::next_char_offset(text, kept_bytes);
        const std::int64_t next = kept_units + utf16_units(end - kept_bytes);
        // A surrogate pair is never split: with 19,999,799 units kept, a four-byte character would
        // make 19,999,801, so the loop stops one unit short and the marker reports 19,999,799.
        if (next > kept_answer_units) {
            break;
        }
        kept_units = next;
        kept_bytes = end;
    }
    std::string cut = text.substr(0, kept_bytes);
    // The 200 units between kept_answer_units and the threshold are the room for this marker. As
    // long as it fits, a cut text is under the threshold and a second cut returns it unchanged.
    cut += "\n<!-- ";
    cut += marker_start;
    cut += ": " + std::to_string(kept_units) + " of " + std::to_string(units) + " ";
    cut += marker_end;
    cut += " -->";
    return cut;
}

std::expected<void, std::string> store_request_log_entry(documents::ConnectionPool& pool,
                                                         tally::TallyRequestLogEntry entry) {
    if (entry.response_excerpt) {
        entry.response_excerpt = cut_answer_text(
            *entry.response_excerpt, "cut by the sablewick when stored", "characters kept");
    }
    const std::string json = tally::serialize_tally_request_log_entry(entry);
    // A missing company is stored as an empty string, not NULL. Both strings are named locals
    // because the statement gets only views of them.
    const std::string company = entry.company.value_or("");
    return without_count(
        documents::run_statement(pool, kInsert,
                                 {std::string_view(entry.id), std::string_view(company),
                                  entry.finished_at_ms, std::string_view(json)}));
}

std::expected<void, std::string> prune_request_log(documents::ConnectionPool& pool,
                                                   std::int64_t now_ms) {
    // The cutoffs follow the order of the placeholders in kPrune. With now_ms 1,000,000,000,
    // uploaded rows go below 827,200,000 and all others below 395,200,000.
    return without_count(documents::run_statement(
        pool, kPrune, {now_ms - uploaded_retention_ms, now_ms - retention_ms}));
}

std::expected<std::int64_t, std::string> trim_request_log(documents::ConnectionPool& pool,
                                                          std::int64_t limit) {
    auto doomed = as_text_error(documents::read_rows(
        pool, kRowsOverLimit, {limit}, [](const documents::Row& row) { return row.text("id"); }));
    if (!doomed) {
        return std::unexpected(std::move(doomed.error()));
    }
    std::int64_t deleted = 0;
    // 600 ids take three statements, starting at 0, 256 and 512. The placeholders are counted from
    // ids, so their number matches the parameters in a shorter last chunk too.
    for (std::size_t start = 0; start < doomed->size(); start += kTrimChunk) {
        const auto ids = documents::bind_texts(*doomed, start, kTrimChunk);
        const auto sql = "DELETE FROM tally_requests WHERE id IN (" +
                         documents::question_marks(ids.size()) + ")";
        auto changed = as_text_error(documents::run_statement(pool, sql, ids));
        // A failing chunk ends the trim; the chunks before it stay deleted, but their count is not
        // reported.
        if (!changed) {
            return std::unexpected(std::move(changed.error()));
        }
        deleted += *changed;
    }
    return deleted;
}

std::expected<std::vector<PendingRow>, std::string> read_pending_page(
    documents::ConnectionPool& pool, std::size_t count,
    std::optional<std::pair<std::int64_t, std::string>> after) {
    const auto limit = static_cast<std::int64_t>(count);
    // This choice and the choice of query below test the same `after` and must change together:
    // one value for kPendingFirst, four for kPendingAfter, which takes the time twice.
    const auto parameters = after ? documents::Parameters{after->first, after->first,
                                                          std::string_view(after->second), limit}
                                  : documents::Parameters{limit};
    return as_text_error(documents::read_rows(
        pool, after ? kPendingAfter : kPendingFirst, parameters,
        [](const documents::Row& row) -> std::expected<PendingRow, documents::DbError> {
            auto id = row.text("id");
            auto company = row.text("company");
            auto finished = row.integer("finished_at_ms");
            if (!id || !company || !finished) {
                return std::unexpected(!id        ? id.error()
                                       : !company ? company.error()
                                                  : finished.error());
            }
            // A length that cannot be read, or below 1, counts as nothing.
            const auto bytes = row.optional_integer("bytes");
            // The values follow the field order of PendingRow, so the 0 is `bytes`; swapping the
            // two integer fields there would still compile and mix them up.
            PendingRow pending{std::move(*id), std::move(*company), 0, *finished};
            if (bytes && *bytes && **bytes > 0) {
                pending.bytes = **bytes;
            }
            return pending;
        }));
}

std::expected<std::optional<std::string>, std::string> read_entry_text(
    documents::ConnectionPool& pool, const std::string& id) {
    return as_text_error(documents::read_first_row(
        pool, kEntryText, {std::string_view(id)},
        [](const documents::Row& row) { return row.text("entry_json"); }));
}

std::expected<void, std::string> mark_uploaded(documents::ConnectionPool& pool,
                                               const std::vector<std::string>& ids) {
    auto connection = pool.acquire();
    if (!connection) {
        return std::unexpected(connection.error().message);
    }
    auto transaction = documents::Transaction::begin(**connection);
    if (!transaction) {
        return std::unexpected(transaction.error().message);
    }
    for (const auto& id : ids) {
        // Runs on the held connection, not through the pool, since a statement on another
        // connection would fall outside this transaction. An id whose row is gone changes nothing
        // and is no error.
        if (auto marked = documents::run_statement(**connection, kMark, {std::string_view(id)});
            !marked) {
            return std::unexpected(std::move(marked.error().message));
        }
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error().message);
    }
    return {};
}

}  // namespace zorvane::request_log
