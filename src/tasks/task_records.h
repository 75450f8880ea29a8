// The records of the task queue as they cross the command interface: the task, its
// events, the open count and the argument of task_upsert. Free JSON values (a task's
// detail and resolution, an event's data) are held parsed, objects with their keys in
// ascending byte order, and written as the values they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/record_table.h"

namespace zorvane::tasks {

// Task statuses as the store writes them.
inline constexpr std::string_view task_open = "open";
inline constexpr std::string_view task_snoozed = "snoozed";
inline constexpr std::string_view task_done = "done";
inline constexpr std::string_view task_dismissed = "dismissed";

struct TaskRecord {
    std::string id;
    // The empty text for a task that belongs to no company.
    std::string company;
    std::string type;
    std::string status;
    std::string title;
    std::optional<std::string> document_id;
    std::optional<std::string> dedupe_key;
    // JSON null also when the stored text does not parse.
    nlohmann::json detail;
    std::optional<std::string> snooze_until;
    // JSON null when there is none or the stored text does not parse.
    nlohmann::json resolution;
    std::optional<std::string> resolved_by;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> resolved_at;

    static const auto& record_table() {
        static const auto table = records::table(
            "TaskRecord", records::key("id", &TaskRecord::id),
            records::key("company", &TaskRecord::company), records::key("type", &TaskRecord::type),
            records::key("status", &TaskRecord::status), records::key("title", &TaskRecord::title),
            records::key("documentId", &TaskRecord::document_id),
            records::key("dedupeKey", &TaskRecord::dedupe_key),
            records::key("detail", &TaskRecord::detail),
            records::key("snoozeUntil", &TaskRecord::snooze_until),
            records::key("resolution", &TaskRecord::resolution),
            records::key("resolvedBy", &TaskRecord::resolved_by),
            records::key("createdAt", &TaskRecord::created_at),
            records::key("updatedAt", &TaskRecord::updated_at),
            records::key("resolvedAt", &TaskRecord::resolved_at));
        return table;
    }
};

struct TaskEvent {
    std::string id;
    std::string task_id;
    std::string at;
    std::string kind;
    std::string actor;
    std::string summary;
    // JSON null when there is none or the stored text does not parse.
    nlohmann::json data;

    static const auto& record_table() {
        static const auto table = records::table(
            "TaskEvent", records::key("id", &TaskEvent::id),
            records::key("taskId", &TaskEvent::task_id), records::key("at", &TaskEvent::at),
            records::key("kind", &TaskEvent::kind), records::key("actor", &TaskEvent::actor),
            records::key("summary", &TaskEvent::summary), records::key("data", &TaskEvent::data));
        return table;
    }
};

struct TaskCounts {
    std::int64_t open = 0;

    static const auto& record_table() {
        static const auto table = records::table("TaskCounts", records::key("open", &TaskCounts::open));
        return table;
    }
};

// The argument of task_upsert.
struct TaskUpsertInput {
    std::string company;
    std::string type;
    std::string title;
    std::optional<std::string> document_id;
    std::optional<std::string> dedupe_key;
    // Required, may be null.
    nlohmann::json detail;
    // Whether a task that is done or dismissed is opened again.
    bool reopen = false;

    static const auto& record_table() {
        static const auto table = records::table(
            "TaskUpsertInput", records::key("company", &TaskUpsertInput::company),
            records::key("type", &TaskUpsertInput::type),
            records::key("title", &TaskUpsertInput::title),
            records::key("documentId", &TaskUpsertInput::document_id),
            records::key("dedupeKey", &TaskUpsertInput::dedupe_key),
            records::key("detail", &TaskUpsertInput::detail),
            records::key("reopen", &TaskUpsertInput::reopen).defaults_to(false));
        return table;
    }
};

}  // namespace zorvane::tasks
