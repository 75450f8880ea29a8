/*
 * Reads the rules table and reads or writes task_threads, which holds one row of message JSON per
 * task. Errors are passed on as the database layer gives them, without the TaskError wrapping the
 * audit store uses. Arguments are bound as received: nothing here trims them or parses the JSON.
 */
#include "src/tasks/rules_and_threads.h"

#include <utility>

#include "src/documents/pool_statements.h"
#include "src/documents/row_columns.h"

namespace zorvane::tasks {

using documents::DbError;

// Columns are found by name, so the query in list_rules must select all seven. The first one that
// cannot be read ends the work with its error.
std::expected<Rule, DbError> read_rule_row(const documents::Row& row) {
    Rule rule;
    if (auto texts = documents::read_text_columns<std::string>(row,
                                                               {{"id", &rule.id},
                                                                {"title", &rule.title},
                                                                {"body", &rule.body},
                                                                {"created_at", &rule.created_at},
                                                                {"updated_at", &rule.updated_at}});
        !texts) {
        return std::unexpected(std::move(texts.error()));
    }
    const auto enabled = row.integer("enabled");
    if (!enabled) {
        return std::unexpected(enabled.error());
    }
    const auto position = row.integer("position");
    if (!position) {
        return std::unexpected(position.error());
    }
    // The flag is stored as an integer: 0 is off, and any other value, 1 or -1 alike, is on.
    rule.enabled = *enabled != 0;
    rule.position = *position;
    return rule;
}

std::expected<std::vector<Rule>, DbError> list_rules(documents::ConnectionPool& pool) {
    return documents::read_rows(
        pool,
        "SELECT id, title, body, enabled, position, created_at, updated_at FROM rules ORDER BY "
        "position, created_at",
        {}, read_rule_row);
}

std::expected<std::optional<std::string>, DbError> get_task_thread(
    documents::ConnectionPool& pool, std::string_view task_id) {
    // An unknown task gives an empty optional inside a successful result, so callers must check
    // both levels.
    return documents::read_first_row(pool,
                                     "SELECT messages_json FROM task_threads WHERE task_id = ?",
                                     {task_id}, [](const documents::Row& row) {
                                         // The query selects one column, so the first text is
                                         // messages_json.
                                         return row.first_text();
                                     });
}

std::expected<void, DbError> save_task_thread(documents::ConnectionPool& pool,
                                              std::string_view task_id,
                                              std::string_view messages_json,
                                              std::string_view now) {
    // Needs task_id to be unique in the table. A second save replaces the whole stored text and
    // its time; messages are not merged or appended.
    static constexpr std::string_view sql =
        "\n"
        "INSERT INTO task_threads (task_id, messages_json, updated_at) VALUES (?, ?, ?)\n"
        "ON CONFLICT(task_id) DO UPDATE SET messages_json = excluded.messages_json, updated_at "
        "= excluded.updated_at\n";
    const auto saved = documents::run_statement(pool, sql, {task_id, messages_json, now});
    if (!saved) {
        return std::unexpected(saved.error());
    }
    return {};
}

}  // namespace zorvane::tasks
