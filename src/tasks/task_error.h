// The error of the task, rule, thread and audit stores: a kind for callers that must tell
// a refused input or a missing task from a failing database, and the message the command
// answers (the database's own text, unchanged, for storage failures).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "src/documents/db_error.h"

namespace zorvane::tasks {

enum class TaskErrorKind {
    // An argument the store refuses before touching the database.
    invalid_input,
    // No task has the id.
    not_found,
    // The database failed or refused a statement.
    storage,
};

struct TaskError {
    TaskErrorKind kind;
    std::string message;
};

[[nodiscard]] inline TaskError storage_error(documents::DbError error) {
    return TaskError{TaskErrorKind::storage, std::move(error.message)};
}

[[nodiscard]] inline TaskError invalid_input(std::string message) {
    return TaskError{TaskErrorKind::invalid_input, std::move(message)};
}

// "Task not found: {id}"
[[nodiscard]] inline TaskError task_not_found(std::string_view id) {
    return TaskError{TaskErrorKind::not_found, "Task not found: " + std::string(id)};
}

}  // namespace zorvane::tasks
