/*
 * Runs the queue's SQL on the documents database and turns rows into records with the row readers.
 * Visiting, finding and counting first run the wake-up update, so a task whose snooze has just
 * ended is already open when the read that follows sees it; if the update fails, nothing is read.
 * Looking up by id with get_task and deleting skip that step. get_task and the wake-up answer
 * plain database errors, which the other operations wrap with storage_error.
 */
#include "src/tasks/task_store.h"

#include <utility>

#include "src/documents/in_list.h"
#include "src/documents/pool_statements.h"
#include "src/tasks/task_rows.h"
#include "src/util/text.h"

namespace zorvane::tasks {
namespace {

using documents::ConnectionPool;
using documents::DbError;
using documents::Parameters;

// Built once on first use and shared by both get_task overloads; initialising a function's static
// is thread-safe in C++.
const std::string& task_by_id_sql() {
    static const std::string sql = std::string(task_columns_sql) + " WHERE id = ?";
    return sql;
}

// Appends " AND {column} IN (?,?,...)" and its parameters when `values` holds any.
void add_in_filter(std::string& sql, Parameters& parameters, std::string_view column,
                   const std::optional<std::vector<std::string>>& values) {
    // An empty list leaves the column unfiltered; it does not mean that nothing matches.
    if (!values || values->empty()) {
        return;
    }
    // The column name goes into the SQL as it is, so it must be a fixed name such as "status",
    // never input. Two statuses give " AND status IN (?,?)".
    sql += " AND ";
    sql += column;
    sql += " IN (" + documents::question_marks(values->size()) + ")";
    // Parameters are added in the order of their question marks, so a caller must append clauses
    // and values in step.
    for (const auto& value : *values) {
        parameters.emplace_back(std::string_view(value));
    }
}

// The company given, trimmed; none when it was not given.
std::optional<std::string_view> trimmed(const std::optional<std::string>& company) {
    if (!company) {
        return std::nullopt;
    }
    // The result is a view, so the company text must outlive it.
    return util::trim_unicode_whitespace(*company);
}

// The scope of a wake-up: the company when it is not blank, else every company.
std::optional<std::string_view> wake_scope(std::optional<std::string_view> company) {
    // Both a missing company and one trimmed down to nothing widen the wake-up to all companies.
    if (company && !company->empty()) {
        return company;
    }
    return std::nullopt;
}

}  // namespace

// The outer result carries a database failure; an inner none means the query worked but no row has
// the id.
std::expected<std::optional<TaskRecord>, DbError> get_task(ConnectionPool& pool,
                                                           std::string_view id) {
    return documents::read_first_row(pool, task_by_id_sql(), {id}, read_task_row);
}

// For a caller that already holds a connection, so the lookup runs on that one instead of going
// through the pool.
std::expected<std::optional<TaskRecord>, DbError> get_task(documents::Connection& connection,
                                                           std::string_view id) {
    return documents::read_first_row(connection, task_by_id_sql(), {id}, read_task_row);
}

std::expected<void, DbError> wake_due_snoozed_tasks(ConnectionPool& pool,
                                                    std::optional<std::string_view> company,
                                                    std::string_view now) {
    // A snoozed task without a snooze time is left alone by both statements.
    static constexpr std::string_view company_sql =
        "\n"
        "UPDATE tasks\n"
        "SET status = 'open', snooze_until = NULL, updated_at = ?\n"
        "WHERE company = ? AND status = 'snoozed' AND snooze_until IS NOT NULL AND "
        "snooze_until <= ?\n";
    static constexpr std::string_view all_sql =
        "\n"
        "UPDATE tasks\n"
        "SET status = 'open', snooze_until = NULL, updated_at = ?\n"
        "WHERE status = 'snoozed' AND snooze_until IS NOT NULL AND snooze_until <= ?\n";
    // `now` is bound twice, first as the new updated_at and last as the limit for snooze_until;
    // the order must follow the question marks.
    const auto woken = company ? documents::run_statement(pool, company_sql, {now, *company, now})
                               : documents::run_statement(pool, all_sql, {now, now});
    if (!woken) {
        return std::unexpected(woken.error());
    }
    return {};
}

std::expected<void, TaskError> visit_tasks(ConnectionPool& pool, const TaskListFilter& filter,
                                           std::string_view now,
                                           const std::function<void(const TaskRecord&)>& visit) {
    // Kept apart from the wake-up scope because a blank company means different things to each: "
    // " becomes "", which wakes tasks of every company but lists only those with an empty company.
    const auto company = trimmed(filter.company);
    if (auto woken = wake_due_snoozed_tasks(pool, wake_scope(company), now); !woken) {
        return std::unexpected(storage_error(std::move(woken.error())));
    }
    // The condition that is always true lets each filter below start with " AND ", whichever of
    // them are present.
    std::string sql = std::string(task_columns_sql) + " WHERE 1 = 1";
    Parameters parameters;
    if (company) {
        sql += " AND company = ?";
        parameters.emplace_back(*company);
    }
    add_in_filter(sql, parameters, "status", filter.statuses);
    add_in_filter(sql, parameters, "type", filter.types);
    // Waking sets updated_at to `now`, so tasks woken above sort ahead of those last updated
    // earlier.
    sql += " ORDER BY updated_at DESC";
    auto visited = documents::for_each_row(
        pool, sql, parameters, [&](const documents::Row& row) -> std::expected<void, DbError> {
            // A row that cannot be read ends the visit with its error; tasks visited before it
            // have already been handed out.
            auto task = read_task_row(row);
            if (!task) {
                return std::unexpected(std::move(task.error()));
            }
            // The record lives only for this call, so a visitor that wants to keep it must copy
            // it.
            visit(*task);
            return {};
        });
    if (!visited) {
        return std::unexpected(storage_error(std::move(visited.error())));
    }
    return {};
}

std::expected<std::vector<TaskRecord>, TaskError> list_tasks(ConnectionPool& pool,
                                                             const TaskListFilter& filter,
                                                             std::string_view now) {
    std::vector<TaskRecord> tasks;
    // On failure the tasks collected so far are dropped and only the error is answered.
    auto visited =
        visit_tasks(pool, filter, now, [&](const TaskRecord& task) { tasks.push_back(task); });
    if (!visited) {
        return std::unexpected(std::move(visited.error()));
    }
    return tasks;
}

std::expected<std::optional<TaskRecord>, TaskError> find_task(ConnectionPool& pool,
                                                              std::string_view id,
                                                              std::string_view now) {
    // An id alone does not tell the company, so the wake-up covers all of them.
    if (auto woken = wake_due_snoozed_tasks(pool, std::nullopt, now); !woken) {
        return std::unexpected(storage_error(std::move(woken.error())));
    }
    auto task = get_task(pool, id);
    if (!task) {
        return std::unexpected(storage_error(std::move(task.error())));
    }
    // Takes off the layer for database errors; the optional inside, possibly none, is passed on.
    return std::move(*task);
}

std::expected<TaskCounts, TaskError> count_open_tasks(ConnectionPool& pool,
                                                      const std::optional<std::string>& company,
                                                      std::string_view now) {
    // Unlike in visit_tasks, a blank company here also widens the read: "  " counts the open tasks
    // of every company.
    const auto scope = wake_scope(trimmed(company));
    if (auto woken = wake_due_snoozed_tasks(pool, scope, now); !woken) {
        return std::unexpected(storage_error(std::move(woken.error())));
    }
    // A company's count includes the open tasks that belong to no company.
    const auto counted =
        scope ? documents::count(pool,
                                 "SELECT COUNT(*) FROM tasks WHERE status = 'open' AND (company = "
                                 "? OR company = '')",
                                 {*scope})
              : documents::count(pool, "SELECT COUNT(*) FROM tasks WHERE status = 'open'", {});
    if (!counted) {
        return std::unexpected(storage_error(counted.error()));
    }
    return TaskCounts{*counted};
}

std::expected<TaskRecord, TaskError> delete_task(ConnectionPool& pool, std::string_view id) {
    // Read first because the row is gone after the delete and the caller gets the full record
    // back. No wake-up runs, so a snoozed task is answered as snoozed even when its time has
    // passed.
    auto task = get_task(pool, id);
    if (!task) {
        return std::unexpected(storage_error(std::move(task.error())));
    }
    if (!*task) {
        return std::unexpected(task_not_found(id));
    }
    if (auto deleted = documents::run_statement(pool, "DELETE FROM tasks WHERE id = ?", {id});
        !deleted) {
        return std::unexpected(storage_error(std::move(deleted.error())));
    }
    return std::move(**task);
}

}  // namespace zorvane::tasks
