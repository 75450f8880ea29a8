// The task queue in the documents database: looking tasks up, waking snoozed tasks that
// have fallen due, listing, counting and deleting. Each operation runs its statements one
// after the other, each on a connection borrowed from the pool for its duration, without
// a transaction or lock of its own; database failures carry the database's message
// unchanged. Times are passed in as `now`, the now_utc_iso text the caller took once for
// its call. Safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/documents/connection_pool.h"
#include "src/documents/db_error.h"
#include "src/tasks/task_error.h"
#include "src/tasks/task_records.h"

namespace zorvane::tasks {

// The task with exactly that id (not trimmed), or none.
[[nodiscard]] std::expected<std::optional<TaskRecord>, documents::DbError> get_task(
    documents::ConnectionPool& pool, std::string_view id);
[[nodiscard]] std::expected<std::optional<TaskRecord>, documents::DbError> get_task(
    documents::Connection& connection, std::string_view id);

// Opens the snoozed tasks of `company` (of every company when none) whose snooze time,
// compared as text, is not after `now`: status "open", no snooze time, updated now.
[[nodiscard]] std::expected<void, documents::DbError> wake_due_snoozed_tasks(
    documents::ConnectionPool& pool, std::optional<std::string_view> company,
    std::string_view now);

struct TaskListFilter {
    // Trimmed here; when given (even blank) only that company's tasks are listed.
    std::optional<std::string> company{};
    // Empty or none: no filter. Entries are matched exactly.
    std::optional<std::vector<std::string>> statuses{};
    std::optional<std::vector<std::string>> types{};
};

// Wakes due snoozed tasks (of the trimmed company when it is not blank, else of all
// companies), then calls `visit` with each task that passes the filter, last updated
// first. Each task is read only when its turn comes, so a long list can be written out
// without holding every task (and its parsed detail) at once.
[[nodiscard]] std::expected<void, TaskError> visit_tasks(
    documents::ConnectionPool& pool, const TaskListFilter& filter, std::string_view now,
    const std::function<void(const TaskRecord&)>& visit);

// The same tasks as a list.
[[nodiscard]] std::expected<std::vector<TaskRecord>, TaskError> list_tasks(
    documents::ConnectionPool& pool, const TaskListFilter& filter, std::string_view now);

// Wakes due snoozed tasks of every company, then reads the task.
[[nodiscard]] std::expected<std::optional<TaskRecord>, TaskError> find_task(
    documents::ConnectionPool& pool, std::string_view id, std::string_view now);

// Wakes due snoozed tasks, then counts the open tasks: of the trimmed company together
// with the tasks that belong to no company, or all of them when the company is none or
// blank.
[[nodiscard]] std::expected<TaskCounts, TaskError> count_open_tasks(
    documents::ConnectionPool& pool, const std::optional<std::string>& company,
    std::string_view now);

// Deletes the task (its events and thread go with it) and answers it as it was read just
// before. Fails with "Task not found: {id}" when no task has the id.
[[nodiscard]] std::expected<TaskRecord, TaskError> delete_task(documents::ConnectionPool& pool,
                                                               std::string_view id);

}  // namespace zorvane::tasks
