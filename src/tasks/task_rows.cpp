/*
 * Turns one database row into a task or event record. Both readers first copy the text columns
 * straight into the record through pointers to its fields, and give up with the database error as
 * soon as that fails. The JSON columns come last, and content that does not parse becomes JSON
 * null there instead of failing the row.
 */
#include "src/tasks/task_rows.h"

#include <optional>
#include <string>
#include <utility>

#include "records/json_text.h"
#include "src/documents/row_columns.h"

namespace zorvane::tasks {
namespace {

using documents::DbError;
using documents::read_text_columns;
using documents::Row;

// An optional free JSON column: NULL, a value that is not text, or text that does not
// parse all read as JSON null.
nlohmann::json optional_json_column(const Row& row, std::string_view column) {
    const auto text = row.optional_text(column);
    // The outer test covers a value that could not be read as text, the inner one a NULL; both
    // must pass before the double dereference below.
    if (!text || !*text) {
        return nullptr;
    }
    return records::stored_json_or_null(**text);
}

}  // namespace

std::expected<TaskRecord, DbError> read_task_row(const Row& row) {
    TaskRecord task;
    // Held apart because the record keeps the parsed value, not the stored text.
    std::string detail_text;
    if (auto texts = read_text_columns<std::string>(row, {{"id", &task.id},
                                                          {"company", &task.company},
                                                          {"type", &task.type},
                                                          {"status", &task.status},
                                                          {"title", &task.title},
                                                          {"detail_json", &detail_text},
                                                          {"created_at", &task.created_at},
                                                          {"updated_at", &task.updated_at}});
        !texts) {
        return std::unexpected(std::move(texts.error()));
    }
    // These columns go through the optional form, so a task without a document or a snooze time
    // still reads.
    if (auto texts = read_text_columns<std::optional<std::string>>(
            row, {{"document_id", &task.document_id},
                  {"dedupe_key", &task.dedupe_key},
                  {"snooze_until", &task.snooze_until},
                  {"resolved_by", &task.resolved_by},
                  {"resolved_at", &task.resolved_at}});
        !texts) {
        return std::unexpected(std::move(texts.error()));
    }
    task.detail = records::stored_json_or_null(detail_text);
    // Unlike detail_json, which is read with the required texts above, an unreadable resolution
    // does not fail the task.
    task.resolution = optional_json_column(row, "resolution_json");
    return task;
}

std::expected<TaskEvent, DbError> read_task_event_row(const Row& row) {
    TaskEvent event;
    if (auto texts = read_text_columns<std::string>(row, {{"id", &event.id},
                                                          {"task_id", &event.task_id},
                                                          {"at", &event.at},
                                                          {"kind", &event.kind},
                                                          {"actor", &event.actor},
                                                          {"summary", &event.summary}});
        !texts) {
        return std::unexpected(std::move(texts.error()));
    }
    // Read after the required texts, so damaged event data still leaves an event with its kind,
    // actor and summary.
    event.data = optional_json_column(row, "data_json");
    return event;
}

}  // namespace zorvane::tasks
