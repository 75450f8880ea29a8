/*
 * Appends events to a task's history and lists them in time order. Adding looks the task up first,
 * inserts one row, and answers with an event built from the values just written together with the
 * task's company; listing is a single query by task id.
 */
#include "src/tasks/task_event_store.h"

#include <utility>

#include "records/json_text.h"
#include "src/documents/pool_statements.h"
#include "src/tasks/task_rows.h"
#include "src/tasks/task_store.h"
#include "src/util/random_id.h"

namespace zorvane::tasks {
namespace {

// Times are kept to the second, so events written in the same second keep the order they
// were written in.
constexpr std::string_view listing_sql =
    "\n"
    "SELECT id, task_id, at, kind, actor, summary, data_json\n"
    "FROM task_events\n"
    "WHERE task_id = ?\n"
    "ORDER BY at ASC, rowid ASC\n";

}  // namespace

std::expected<AddedTaskEvent, TaskError> add_task_event(documents::ConnectionPool& pool,
                                                        const NewTaskEvent& event,
                                                        std::string_view now) {
    static constexpr std::string_view sql =
        "\n"
        "INSERT INTO task_events (id, task_id, at, kind, actor, summary, data_json)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?)\n";
    // The lookup yields both the readable refusal for an unknown id and the company the caller
    // needs. It is a statement of its own, so a task deleted before the insert is not caught here.
    auto task = get_task(pool, event.task_id);
    if (!task) {
        return std::unexpected(storage_error(std::move(task.error())));
    }
    if (!*task) {
        return std::unexpected(task_not_found(event.task_id));
    }
    auto id = util::new_uuid_v4();
    if (auto inserted = documents::run_statement(
            pool, sql,
            {id, event.task_id, now, event.kind, event.actor, event.summary,
             event.data_json ? documents::BindValue(*event.data_json) : nullptr});
        !inserted) {
        return std::unexpected(storage_error(std::move(inserted.error())));
    }
    // No row is read back. The id is moved only now, after the insert has used it, and data that
    // is not JSON shows as null here while the row keeps the original text.
    return AddedTaskEvent{
        TaskEvent{std::move(id), std::string(event.task_id), std::string(now),
                  std::string(event.kind), std::string(event.actor), std::string(event.summary),
                  event.data_json ? records::stored_json_or_null(*event.data_json) : nullptr},
        std::move((*task)->company)};
}

std::expected<std::vector<TaskEvent>, documents::DbError> list_task_events(
    documents::ConnectionPool& pool, std::string_view task_id) {
    return documents::read_rows(pool, listing_sql, {task_id}, read_task_event_row);
}

// Hands out the same constant the listing runs, so a plan check cannot drift from the real query.
std::string_view task_events_listing_sql() {
    return listing_sql;
}

}  // namespace zorvane::tasks
