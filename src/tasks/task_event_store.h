// A task's history: the events the user interface records for it and their listing.
// Kind, actor, summary and data are the caller's; nothing here interprets or restricts
// them. Each statement runs on a connection borrowed from the pool for its duration;
// database failures carry the database's message unchanged. Safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/documents/connection_pool.h"
#include "src/documents/db_error.h"
#include "src/tasks/task_error.h"
#include "src/tasks/task_records.h"

namespace zorvane::tasks {

struct NewTaskEvent {
    std::string_view task_id{};
    std::string_view kind{};
    std::string_view actor{};
    std::string_view summary{};
    // Stored exactly as given; meant to be JSON, read back as null when it is not.
    std::optional<std::string_view> data_json{};
};

struct AddedTaskEvent {
    TaskEvent event;
    // The company of the task the event belongs to.
    std::string company;
};

// Records an event of an existing task at `now`; the task's own row is left alone.
// Fails with "Task not found: {id}" when no task has the id.
[[nodiscard]] std::expected<AddedTaskEvent, TaskError> add_task_event(
    documents::ConnectionPool& pool, const NewTaskEvent& event, std::string_view now);

// The task's events, oldest first (an unknown id has none).
[[nodiscard]] std::expected<std::vector<TaskEvent>, documents::DbError> list_task_events(
    documents::ConnectionPool& pool, std::string_view task_id);

// The statement list_task_events runs, for checking its query plan.
[[nodiscard]] std::string_view task_events_listing_sql();

}  // namespace zorvane::tasks
