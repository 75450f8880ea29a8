// Creating and changing tasks: the upsert that creates a task or refreshes the one that
// stands for the same matter, resolving, snoozing and replacing a task's detail. Times
// are passed in as `now`, the now_utc_iso text the caller took once for its call; every
// time column a call writes gets that text. Database failures carry the database's
// message unchanged. None of these emits "tasks-changed": the command does, after a
// change succeeded. Safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/documents/connection_pool.h"
#include "src/tasks/task_error.h"
#include "src/tasks/task_records.h"

namespace zorvane::tasks {

// Records in `new_detail` the documents a task pointed at before: the previous detail's
// "priorDocumentIds" (its text entries, in order), plus the previous document id when
// both ids are present, differ and the list does not hold it yet. When `new_detail` is an
// object its "priorDocumentIds" is set to that list (also when it is empty); any other
// value is left unchanged.
void merge_prior_document_ids(const nlohmann::json& previous_detail,
                              const std::optional<std::string>& previous_document_id,
                              nlohmann::json& new_detail,
                              const std::optional<std::string>& new_document_id);

struct UpsertOutcome {
    TaskRecord task;
    // False when the matching task was done or dismissed and not to be reopened: nothing
    // was written.
    bool changed = false;
};

// Creates a task, or, when the input has a de-duplication key (trimmed, not blank) and
// the trimmed company already has a task with that key, refreshes that task: input type,
// title, document id and detail (merged with the earlier document ids), status "open",
// snooze and resolution cleared. A matching task that is done or dismissed is left alone
// unless `reopen` is set. The lookup, the write and the read-back form one write
// transaction, so concurrent upserts of one matter take turns: the first creates the
// task, the others refresh it.
[[nodiscard]] std::expected<UpsertOutcome, TaskError> upsert_task(documents::ConnectionPool& pool,
                                                                  const TaskUpsertInput& input,
                                                                  std::string_view now);

// Resolves the task as "done" or "dismissed" (exact words): the resolution text is stored
// as given (JSON meant, not checked), snooze cleared. Fails with "status must be done or
// dismissed" before touching the database, or "Task not found: {id}".
[[nodiscard]] std::expected<TaskRecord, TaskError> resolve_task(
    documents::ConnectionPool& pool, std::string_view id, std::string_view status,
    const std::optional<std::string>& resolution_json, std::string_view resolved_by,
    std::string_view now);

// Snoozes the task until `until`, an RFC 3339 date-time with any offset, stored as UTC
// with milliseconds ("2026-12-16T09:30:00.000Z") so that the wake-up's text comparison
// with now_utc_iso orders it correctly. Fails with snooze_time_message for a text that is
// no such time, or "Task not found: {id}".
[[nodiscard]] std::expected<TaskRecord, TaskError> snooze_task(documents::ConnectionPool& pool,
                                                               std::string_view id,
                                                               std::string_view until,
                                                               std::string_view now);

// The refusal of an unreadable snooze time.
[[nodiscard]] std::string snooze_time_message(std::string_view until);

// Replaces the task's detail with `detail_json`, stored exactly as given once it has
// parsed as one JSON value; status, snooze, resolution and document stay. Fails with
// "Invalid detail JSON: {description}" before touching the database, or "Task not found:
// {id}".
[[nodiscard]] std::expected<TaskRecord, TaskError> update_task_detail(
    documents::ConnectionPool& pool, std::string_view id, std::string_view detail_json,
    std::string_view now);

}  // namespace zorvane::tasks
