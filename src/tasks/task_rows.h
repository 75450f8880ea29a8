// Reading rows of tasks and task_events into their records. Pure functions over one row
// (valid until its statement steps again); any thread.
#pragma once

#include <expected>
#include <string_view>

#include "src/documents/db_error.h"
#include "src/documents/sqlite_connection.h"
#include "src/tasks/task_records.h"

namespace zorvane::tasks {

// The start of every statement that reads whole tasks: the fourteen columns of a task.
// Callers append their clauses directly (" WHERE id = ?").
inline constexpr std::string_view task_columns_sql =
    "\n"
    "SELECT id, company, type, status, title, document_id, dedupe_key, detail_json,\n"
    "       snooze_until, resolution_json, resolved_by, created_at, updated_at, resolved_at\n"
    "FROM tasks";

// A row selected with task_columns_sql, columns read by name. Stored detail or resolution
// text that does not parse, and a resolution that is not text at all, read as JSON null.
[[nodiscard]] std::expected<TaskRecord, documents::DbError> read_task_row(
    const documents::Row& row);

// A row of task_events (id, task_id, at, kind, actor, summary, data_json). Data that is
// NULL, not text, or not valid JSON reads as JSON null.
[[nodiscard]] std::expected<TaskEvent, documents::DbError> read_task_event_row(
    const documents::Row& row);

}  // namespace zorvane::tasks
