/*
 * Writes tasks to the database: creating or refreshing one by its key, then resolving, snoozing or
 * replacing the detail of one by its id. The upsert holds one connection and one immediate
 * transaction from lookup to commit, and the two private helpers work inside it without committing
 * themselves. The other changes check their input, run a single UPDATE through the pool, take a
 * changed-row count of zero as a missing task, and then read the task again. A successful write
 * thus answers with the row as the database holds it, not with a record pieced together from the
 * arguments.
 */
#include "src/tasks/task_changes.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "records/json_text.h"
#include "src/documents/pool_statements.h"
#include "src/tasks/task_rows.h"
#include "src/tasks/task_store.h"
#include "src/util/random_id.h"
#include "src/util/rfc3339.h"
#include "src/util/text.h"

namespace zorvane::tasks {
namespace {

using documents::bind_optional_text;
using documents::ConnectionPool;

// The merge owns this entry of a task's detail: a list the caller sends under the same name in a
// new object is overwritten.
constexpr std::string_view prior_document_ids_key = "priorDocumentIds";

// A write whose read-back found no task: the row changed and then vanished.
std::expected<TaskRecord, TaskError> read_back(
    std::expected<std::optional<TaskRecord>, documents::DbError> task, TaskError missing) {
    // Two layers are unwrapped: the outer one fails when the query failed, the inner one is empty
    // when no row has the id. The caller picks the error for the second case, since a vanished row
    // means a storage failure in an upsert but an unknown task elsewhere.
    if (!task) {
        return std::unexpected(storage_error(std::move(task.error())));
    }
    if (!*task) {
        return std::unexpected(std::move(missing));
    }
    return std::move(**task);
}

// Runs on the connection that holds the upsert's transaction and leaves the commit to it. Company,
// key and created_at are absent from the SET list, so the row goes on matching the same later
// upserts.
std::expected<UpsertOutcome, TaskError> refresh_task(documents::Connection& connection,
                                                     const TaskRecord& stored,
                                                     const TaskUpsertInput& input,
                                                     std::string_view now) {
    static constexpr std::string_view sql =
        "\n"
        "UPDATE tasks\n"
        "SET type = ?, title = ?, detail_json = ?, document_id = ?, status = ?,\n"
        "snooze_until = NULL, resolution_json = NULL, resolved_by = NULL,\n"
        "resolved_at = NULL, updated_at = ?\n"
        "WHERE id = ?\n";
    auto detail = input.detail;
    // Has to come before the detail is turned into text, because the merge edits the copy in
    // place. With a stored list ["a"], stored document "b" and input document "c", the text
    // written holds ["a","b"].
    merge_prior_document_ids(stored.detail, stored.document_id, detail, input.document_id);
    const auto detail_text = records::json_text(detail);
    // The values follow the placeholders by position, with the id last for the WHERE. The row
    // count is not looked at here; a missing row shows up in the read-back.
    if (auto updated = documents::run_statement(
            connection, sql,
            {input.type, input.title, detail_text, bind_optional_text(input.document_id),
             task_open, now, stored.id});
        !updated) {
        return std::unexpected(storage_error(std::move(updated.error())));
    }
    auto task = read_back(get_task(connection, stored.id),
                          TaskError{TaskErrorKind::storage, "Task disappeared during update"});
    if (!task) {
        return std::unexpected(std::move(task.error()));
    }
    return UpsertOutcome{std::move(*task), true};
}

// Also runs inside the upsert's transaction. The status is a literal in the statement, so there
// are nine values for ten columns; adding a column means changing the column list, the
// placeholders and the values together.
std::expected<UpsertOutcome, TaskError> insert_task(documents::Connection& connection,
                                                    std::string_view company,
                                                    std::optional<std::string_view> key,
                                                    const TaskUpsertInput& input,
                                                    std::string_view now) {
    static constexpr std::string_view sql =
        "\n"
        "INSERT INTO tasks (\n"
        "id, company, type, status, title, document_id, dedupe_key, detail_json,\n"
        "created_at, updated_at\n"
        ") VALUES (?, ?, ?, 'open', ?, ?, ?, ?, ?, ?)\n";
    // The id is made here rather than by the database, so the read-back can ask for the new row
    // directly.
    const auto id = util::new_uuid_v4();
    const auto detail_text = records::json_text(input.detail);
    // An absent key is bound as null, not as empty text. SQLite counts nulls as distinct in a
    // unique index, so tasks without a key never collide with each other.
    const documents::BindValue bound_key = key ? documents::BindValue(*key) : nullptr;
    if (auto inserted = documents::run_statement(
            connection, sql,
            {id, company, input.type, input.title, bind_optional_text(input.document_id),
             bound_key, detail_text, now, now});
        !inserted) {
        return std::unexpected(storage_error(std::move(inserted.error())));
    }
    auto task = read_back(get_task(connection, id),
                          TaskError{TaskErrorKind::storage, "Task insert failed"});
    if (!task) {
        return std::unexpected(std::move(task.error()));
    }
    return UpsertOutcome{std::move(*task), true};
}

}  // namespace

void merge_prior_document_ids(const nlohmann::json& previous_detail,
                              const std::optional<std::string>& previous_document_id,
                              nlohmann::json& new_detail,
                              const std::optional<std::string>& new_document_id) {
    std::vector<std::string> prior;
    // A previous detail that is no object, or whose entry is no array, adds nothing to the list;
    // entries that are not texts are dropped.
    if (previous_detail.is_object()) {
        const auto found = previous_detail.find(prior_document_ids_key);
        if (found != previous_detail.end() && found->is_array()) {
            for (const auto& entry : *found) {
                if (entry.is_string()) {
                    prior.push_back(entry.get<std::string>());
                }
            }
        }
    }
    // The new id is compared with the previous document only, not removed from the list. Going
    // from "a" to "b" and back to "a" therefore leaves ["a","b"], with the current document among
    // the earlier ones.
    if (previous_document_id && new_document_id && *previous_document_id != *new_document_id &&
        std::find(prior.begin(), prior.end(), *previous_document_id) == prior.end()) {
        prior.push_back(*previous_document_id);
    }
    // The check is needed because indexing a JSON value by name turns a null into an object and
    // throws on an array, a number or a text.
    if (new_detail.is_object()) {
        new_detail[std::string(prior_document_ids_key)] = std::move(prior);
    }
}

std::expected<UpsertOutcome, TaskError> upsert_task(ConnectionPool& pool,
                                                    const TaskUpsertInput& input,
                                                    std::string_view now) {
    static const std::string lookup_sql =
        std::string(task_columns_sql) + " WHERE company = ? AND dedupe_key = ?";
    // The trimmed company serves both the lookup and the insert; if one used the raw text, " north
    // " and "north" would not find each other's tasks.
    const auto company = util::trim_unicode_whitespace(input.company);
    std::optional<std::string_view> key;
    if (input.dedupe_key) {
        // A key of blanks counts as no key, so such an upsert inserts a new task. The key outlives
        // this block, which works only while the trim returns a view into the input and not a new
        // string.
        if (const auto trimmed = util::trim_unicode_whitespace(*input.dedupe_key);
            !trimmed.empty()) {
            key = trimmed;
        }
    }

    // Declared before the transaction so that it is destroyed after it: the transaction must end
    // while the connection is still borrowed.
    auto connection = pool.acquire();
    if (!connection) {
        return std::unexpected(storage_error(std::move(connection.error())));
    }
    // The lookup and the write happen under the database's write lock, so two upserts of
    // the same matter at the same time take turns: the second finds and refreshes the
    // task the first created instead of failing on the unique index.
    auto transaction =
        documents::Transaction::begin(**connection, documents::TransactionMode::Immediate);
    if (!transaction) {
        return std::unexpected(storage_error(std::move(transaction.error())));
    }
    // Stays empty without a key or without a match, and that is what selects the insert below.
    std::optional<TaskRecord> stored;
    if (key) {
        // Uses the borrowed connection, not the pool: a statement on another connection would
        // stand outside this transaction.
        auto found = documents::read_first_row(**connection, lookup_sql, {company, *key},
                                               read_task_row);
        if (!found) {
            return std::unexpected(storage_error(std::move(found.error())));
        }
        stored = std::move(*found);
    }
    // Open and snoozed tasks are refreshed whatever the flag says; only the two resolved states
    // need it.
    if (stored && !input.reopen &&
        (stored->status == task_done || stored->status == task_dismissed)) {
        // Nothing is written; the transaction ends without a change.
        return UpsertOutcome{std::move(*stored), false};
    }
    auto outcome = stored ? refresh_task(**connection, *stored, input, now)
                          : insert_task(**connection, company, key, input, now);
    // Leaving before the commit also discards a write that succeeded but could not be read back.
    if (!outcome) {
        return outcome;
    }
    // The outcome is handed out only after the commit, so the caller does not announce a change
    // that was not kept.
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(storage_error(std::move(committed.error())));
    }
    return outcome;
}

std::expected<TaskRecord, TaskError> resolve_task(ConnectionPool& pool, std::string_view id,
                                                  std::string_view status,
                                                  const std::optional<std::string>& resolution_json,
                                                  std::string_view resolved_by,
                                                  std::string_view now) {
    static constexpr std::string_view sql =
        "\n"
        "UPDATE tasks\n"
        "SET status = ?, resolution_json = ?, resolved_by = ?, resolved_at = ?, updated_at = ?, "
        "snooze_until = NULL\n"
        "WHERE id = ?\n";
    // The comparison is exact: "Done" or "done " is refused. The task's present status is not
    // consulted, so a resolved task can be resolved again, and the new values replace the old.
    if (status != task_done && status != task_dismissed) {
        return std::unexpected(invalid_input("status must be done or dismissed"));
    }
    const auto changed = documents::run_statement(
        pool, sql, {status, bind_optional_text(resolution_json), resolved_by, now, now, id});
    if (!changed) {
        return std::unexpected(storage_error(changed.error()));
    }
    if (*changed == 0) {
        return std::unexpected(task_not_found(id));
    }
    // The update and this read are separate statements on the pool. A task deleted between them is
    // reported as not found, although the update did change it.
    return read_back(get_task(pool, id), task_not_found(id));
}

std::string snooze_time_message(std::string_view until) {
    return fmt::format(
        "Invalid snooze time \"{}\": expected an RFC 3339 date and time such as "
        "2026-12-16T09:30:00Z or 2026-12-16T15:00:00+05:30",
        until);
}

std::expected<TaskRecord, TaskError> snooze_task(ConnectionPool& pool, std::string_view id,
                                                 std::string_view until, std::string_view now) {
    static constexpr std::string_view sql =
        "\n"
        "UPDATE tasks\n"
        "SET status = 'snoozed', snooze_until = ?, updated_at = ?\n"
        "WHERE id = ?\n";
    const auto instant = util::parse_rfc3339(until);
    if (!instant) {
        return std::unexpected(invalid_input(snooze_time_message(until)));
    }
    // The text is rewritten, not stored as given: 15:00 at +05:30 becomes 09:30:00.000Z. Nothing
    // compares the instant with now, so a time already past is accepted too.
    const auto stored_until = util::rfc3339_utc_millis(*instant);
    const auto changed = documents::run_statement(pool, sql, {stored_until, now, id});
    if (!changed) {
        return std::unexpected(storage_error(changed.error()));
    }
    if (*changed == 0) {
        return std::unexpected(task_not_found(id));
    }
    return read_back(get_task(pool, id), task_not_found(id));
}

std::expected<TaskRecord, TaskError> update_task_detail(ConnectionPool& pool, std::string_view id,
                                                        std::string_view detail_json,
                                                        std::string_view now) {
    // The parse only decides whether the text is accepted; its result is dropped and the original
    // text is bound, which keeps spacing and key order. Unlike a refresh, nothing is merged, so
    // earlier document ids survive only if the new text contains them.
    if (auto parsed = records::parse_json_text(detail_json); !parsed) {
        return std::unexpected(invalid_input("Invalid detail JSON: " + parsed.error()));
    }
    const auto changed = documents::run_statement(
        pool, "UPDATE tasks SET detail_json = ?, updated_at = ? WHERE id = ?",
        {detail_json, now, id});
    if (!changed) {
        return std::unexpected(storage_error(changed.error()));
    }
    if (*changed == 0) {
        return std::unexpected(task_not_found(id));
    }
    return read_back(get_task(pool, id), task_not_found(id));
}

}  // namespace zorvane::tasks
