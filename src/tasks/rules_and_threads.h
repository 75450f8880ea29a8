// Two small stores the back end gives no meaning of its own: rules (titled texts with an
// enabled flag and a position, written by nothing in this program, only listed) and task
// threads (one conversation per task, a text the page composes and reads back whole).
// Each operation runs one statement on a connection borrowed from the pool; database
// failures carry the database's message unchanged. Safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/documents/connection_pool.h"
#include "src/documents/db_error.h"
#include "src/documents/sqlite_connection.h"
#include "src/tasks/rule_records.h"

namespace zorvane::tasks {

// A row of rules, columns read by name; enabled is any integer other than 0. A row whose
// enabled or position is not an integer fails with the database layer's decode message.
[[nodiscard]] std::expected<Rule, documents::DbError> read_rule_row(const documents::Row& row);

// Every rule, whatever its flag, by position and then creation time.
[[nodiscard]] std::expected<std::vector<Rule>, documents::DbError> list_rules(
    documents::ConnectionPool& pool);

// The task's thread text exactly as saved, or none (also for an id no task has).
[[nodiscard]] std::expected<std::optional<std::string>, documents::DbError> get_task_thread(
    documents::ConnectionPool& pool, std::string_view task_id);

// Stores the thread text as given (not parsed), replacing an earlier one whole. A task id
// that no task has fails with the database's foreign-key message.
[[nodiscard]] std::expected<void, documents::DbError> save_task_thread(
    documents::ConnectionPool& pool, std::string_view task_id, std::string_view messages_json,
    std::string_view now);

}  // namespace zorvane::tasks
