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

using lib::AppContext;
using lib::CommandCall;
using lib::CommandReply;
using lib::read_arguments;

using Texts = std::optional<std::vector<std::string>>;

// Announces the changed task and answers it.
CommandReply changed_task_reply(AppContext& context, std::expected<TaskRecord, TaskError> task) {
    if (task) {
        emit_tasks_changed(context.events, task->company);
    }
    return reply_of(std::move(task));
}

}  // namespace

CommandReply task_list_command(AppContext& context, const CommandCall& call) {
    const auto pool = documents_pool(context, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    auto arguments = read_arguments<std::optional<std::string>, Texts, Texts>(
        call, "company", "statuses", "types");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    auto& [company, statuses, types] = *arguments;
    const TaskListFilter filter{std::move(company), std::move(statuses), std::move(types)};
    return reply_of(list_tasks(**pool, filter, documents::now_utc_iso()));
}

CommandReply task_get_command(AppContext& context, const CommandCall& call) {
    const auto pool = documents_pool(context, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    const auto arguments = read_arguments<std::string>(call, "id");
    if (!arguments) {
        return std::unexpected(arguments.error());
    }
    return reply_of(find_task(**pool, std::get<0>(*arguments), documents::now_utc_iso()));
}

CommandReply task_counts_command(AppContext& context, const CommandCall& call) {
    const auto pool = documents_pool(context, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    const auto arguments = read_arguments<std::optional<std::string>>(call, "company");
    if (!arguments) {
        return std::unexpected(arguments.error());
    }
    return reply_of(count_open_tasks(**pool, std::get<0>(*arguments), documents::now_utc_iso()));
}

CommandReply task_delete_command(AppContext& context, const CommandCall& call) {
    const auto pool = documents_pool(context, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    const auto arguments = read_arguments<std::string>(call, "id");
    if (!arguments) {
        return std::unexpected(arguments.error());
    }
    const auto deleted = delete_task(**pool, std::get<0>(*arguments));
    if (!deleted) {
        return std::unexpected(deleted.error().message);
    }
    emit_tasks_changed(context.events, deleted->company);
    return records::encode_null_response();
}

CommandReply task_upsert_command(AppContext& context, const CommandCall& call) {
    const auto pool = documents_pool(context, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    const auto arguments = read_arguments<TaskUpsertInput>(call, "input");
    if (!arguments) {
        return std::unexpected(arguments.error());
    }
    auto outcome = upsert_task(**pool, std::get<0>(*arguments), documents::now_utc_iso());
    if (!outcome) {
        return std::unexpected(std::move(outcome.error().message));
    }
    if (outcome->changed) {
        emit_tasks_changed(context.events, outcome->task.company);
    }
    return records::encode_reply(outcome->task);
}

CommandReply task_resolve_command(AppContext& context, const CommandCall& call) {
    const auto pool = documents_pool(context, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    const auto arguments =
        read_arguments<std::string, std::string, std::optional<std::string>, std::string>(
            call, "id", "status", "resolutionJson", "resolvedBy");
    if (!arguments) {
        return std::unexpected(arguments.error());
    }
    const auto& [id, status, resolution_json, resolved_by] = *arguments;
    return changed_task_reply(context, resolve_task(**pool, id, status, resolution_json,
                                                    resolved_by, documents::now_utc_iso()));
}

CommandReply task_snooze_command(AppContext& context, const CommandCall& call) {
    const auto pool = documents_pool(context, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    const auto arguments = read_arguments<std::string, std::string>(call, "id", "until");
    if (!arguments) {
        return std::unexpected(arguments.error());
    }
    const auto& [id, until] = *arguments;
    return changed_task_reply(context, snooze_task(**pool, id, until, documents::now_utc_iso()));
}

CommandReply task_update_detail_command(AppContext& context, const CommandCall& call) {
    const auto pool = documents_pool(context, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    const auto arguments = read_arguments<std::string, std::string>(call, "id", "detailJson");
    if (!arguments) {
        return std::unexpected(arguments.error());
    }
    const auto& [id, detail_json] = *arguments;
    return changed_task_reply(context,
                              update_task_detail(**pool, id, detail_json, documents::now_utc_iso()));
}

CommandReply task_event_add_command(AppContext& context, const CommandCall& call) {
    const auto pool = documents_pool(context, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    const auto arguments = read_arguments<std::string, std::string, std::string, std::string,
                                          std::optional<std::string>>(
        call, "taskId", "kind", "actor", "summary", "dataJson");
    if (!arguments) {
        return std::unexpected(arguments.error());
    }
    const auto& [task_id, kind, actor, summary, data_json] = *arguments;
    auto added = add_task_event(
        **pool,
        {task_id, kind, actor, summary,
         data_json ? std::optional<std::string_view>(*data_json) : std::nullopt},
        documents::now_utc_iso());
    if (!added) {
        return std::unexpected(std::move(added.error().message));
    }
    emit_tasks_changed(context.events, added->company);
    return records::encode_reply(added->event);
}

CommandReply task_events_command(AppContext& context, const CommandCall& call) {
    const auto pool = documents_pool(context, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    const auto arguments = read_arguments<std::string>(call, "taskId");
    if (!arguments) {
        return std::unexpected(arguments.error());
    }
    return reply_of(list_task_events(**pool, std::get<0>(*arguments)));
}

}  // namespace zorvane::tasks
