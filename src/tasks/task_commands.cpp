/*
 * Connects the task commands to the stores: each body names its arguments, has them decoded into
 * typed values, and runs a lambda that calls one store function and turns the result into reply
 * text or an error message. The current time is taken here, once per call, and handed down to the
 * stores that need it. Commands that change something emit the changed event after the store has
 * succeeded and before the reply is returned. Reading commands emit nothing.
 */
#include "src/tasks/task_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "src/documents/now_utc_iso.h"
#include "src/tasks/command_support.h"
#include "src/tasks/task_changes.h"
#include "src/tasks/task_event_store.h"
#include "src/tasks/task_store.h"
#include "src/tasks/tasks_changed_event.h"

namespace zorvane::tasks {
namespace {

using command_kit::CommandCall;
using command_kit::CommandReply;
using documents::ConnectionPool;

using Text = std::string;
using OptionalText = std::optional<std::string>;
using Texts = std::optional<std::vector<std::string>>;

// Announces the changed task and answers it.
CommandReply changed_task_reply(TasksParts parts, std::expected<TaskRecord, TaskError> task) {
    // The event goes out before the reply is built because the next step moves the task away,
    // company included. A failed change skips the event and becomes an error reply.
    if (task) {
        emit_tasks_changed(parts.events, task->company);
    }
    return reply_of(std::move(task));
}

}  // namespace

CommandReply task_list_command(TasksParts parts, const CommandCall& call) {
    // Names, template types and lambda parameters correspond by position. Statuses and types share
    // one C++ type, so swapping them would still compile and filter by the wrong list.
    return with_arguments<OptionalText, Texts, Texts>(
        parts.documents, call, {"company", "statuses", "types"},
        [](ConnectionPool& pool, OptionalText& company, Texts& statuses,
           Texts& types) -> CommandReply {
            const TaskListFilter filter{std::move(company), std::move(statuses), std::move(types)};
            // Written task by task: the list has no paging, and a company's tasks with their
            // details would otherwise all be held twice, as records and as the reply.
            std::string reply = "[";
            auto listed =
                visit_tasks(pool, filter, documents::now_utc_iso(), [&](const TaskRecord& task) {
                    // The opening bracket makes the length 1, so a greater length means a task has
                    // been written and a comma is due. No tasks give "[]", and two give
                    // "[{...},{...}]".
                    if (reply.size() > 1) {
                        reply += ',';
                    }
                    records::write_record(reply, task);
                });
            // A failure part way through the rows drops the text collected so far; the caller gets
            // the error and no partial list.
            if (!listed) {
                return std::unexpected(std::move(listed.error().message));
            }
            reply += ']';
            return reply;
        });
}

CommandReply task_get_command(TasksParts parts, const CommandCall& call) {
    return with_arguments<Text>(parts.documents, call, {"id"},
                                [](ConnectionPool& pool, const Text& id) {
                                    return reply_of(find_task(pool, id, documents::now_utc_iso()));
                                });
}

CommandReply task_counts_command(TasksParts parts, const CommandCall& call) {
    return with_arguments<OptionalText>(
        parts.documents, call, {"company"}, [](ConnectionPool& pool, const OptionalText& company) {
            return reply_of(count_open_tasks(pool, company, documents::now_utc_iso()));
        });
}

CommandReply task_delete_command(TasksParts parts, const CommandCall& call) {
    return with_arguments<Text>(parts.documents, call, {"id"},
                                [&](ConnectionPool& pool, const Text& id) -> CommandReply {
                                    // The result of the deletion supplies the company for the
                                    // event, since it can no longer be looked up once the row is
                                    // gone.
                                    auto deleted = delete_task(pool, id);
                                    if (!deleted) {
                                        return std::unexpected(std::move(deleted.error().message));
                                    }
                                    emit_tasks_changed(parts.events, deleted->company);
                                    return records::encode_null_response();
                                });
}

CommandReply task_upsert_command(TasksParts parts, const CommandCall& call) {
    return with_arguments<TaskUpsertInput>(
        parts.documents, call, {"input"},
        [&](ConnectionPool& pool, const TaskUpsertInput& input) -> CommandReply {
            // The store reports whether it wrote anything, and the event depends on that flag, not
            // on success alone.
            auto outcome = upsert_task(pool, input, documents::now_utc_iso());
            if (!outcome) {
                return std::unexpected(std::move(outcome.error().message));
            }
            // A resolved task left alone is no change.
            if (outcome->changed) {
                // The company comes from the stored task, which was saved trimmed, and not from
                // the input, which may still carry blanks.
                emit_tasks_changed(parts.events, outcome->task.company);
            }
            return records::encode_reply(outcome->task);
        });
}

CommandReply task_resolve_command(TasksParts parts, const CommandCall& call) {
    return with_arguments<Text, Text, OptionalText, Text>(
        parts.documents, call, {"id", "status", "resolutionJson", "resolvedBy"},
        [&](ConnectionPool& pool, const Text& id, const Text& status,
            const OptionalText& resolution_json, const Text& resolved_by) {
            // The status word is passed on unchecked because the store refuses unknown ones; that
            // refusal returns as an error, so no event is sent.
            return changed_task_reply(parts, resolve_task(pool, id, status, resolution_json,
                                                          resolved_by, documents::now_utc_iso()));
        });
}

CommandReply task_snooze_command(TasksParts parts, const CommandCall& call) {
    return with_arguments<Text, Text>(
        parts.documents, call, {"id", "until"},
        [&](ConnectionPool& pool, const Text& id, const Text& until) {
            return changed_task_reply(parts,
                                      snooze_task(pool, id, until, documents::now_utc_iso()));
        });
}

CommandReply task_update_detail_command(TasksParts parts, const CommandCall& call) {
    return with_arguments<Text, Text>(
        parts.documents, call, {"id", "detailJson"},
        [&](ConnectionPool& pool, const Text& id, const Text& detail_json) {
            // The detail travels as text rather than as a decoded JSON argument, which lets the
            // store keep it character for character.
            return changed_task_reply(
                parts, update_task_detail(pool, id, detail_json, documents::now_utc_iso()));
        });
}

CommandReply task_event_add_command(TasksParts parts, const CommandCall& call) {
    return with_arguments<Text, Text, Text, Text, OptionalText>(
        parts.documents, call, {"taskId", "kind", "actor", "summary", "dataJson"},
        [&](ConnectionPool& pool, const Text& task_id, const Text& kind, const Text& actor,
            const Text& summary, const OptionalText& data_json) -> CommandReply {
            // The event holds views into the decoded arguments, so it must not outlive this
            // lambda. Missing data stays apart from empty text: the first is stored as null, the
            // second as given.
            const NewTaskEvent event{task_id, kind, actor, summary,
                                     data_json ? std::optional<std::string_view>(*data_json)
                                               : std::nullopt};
            auto added = add_task_event(pool, event, documents::now_utc_iso());
            if (!added) {
                return std::unexpected(std::move(added.error().message));
            }
            // The arguments name only a task, so the store hands back the company of the task it
            // looked up.
            emit_tasks_changed(parts.events, added->company);
            return records::encode_reply(added->event);
        });
}

CommandReply task_events_command(TasksParts parts, const CommandCall& call) {
    return with_arguments<Text>(parts.documents, call, {"taskId"},
                                [](ConnectionPool& pool, const Text& task_id) {
                                    // The task itself is not checked: an id that no task has
                                    // answers with an empty list, not with an error.
                                    return reply_of(list_task_events(pool, task_id));
                                });
}

}  // namespace zorvane::tasks
