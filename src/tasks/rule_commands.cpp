#include "src/tasks/rule_commands.h"

#include <string>

#include "src/documents/now_utc_iso.h"
#include "src/tasks/command_support.h"
#include "src/tasks/rules_and_threads.h"

namespace zorvane::tasks {

using lib::AppContext;
using lib::CommandCall;
using lib::CommandReply;
using lib::read_arguments;

CommandReply rule_list_command(AppContext& context, const CommandCall& call) {
    const auto pool = documents_pool(context, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    return reply_of(list_rules(**pool));
}

CommandReply task_thread_get_command(AppContext& context, const CommandCall& call) {
    const auto pool = documents_pool(context, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    const auto arguments = read_arguments<std::string>(call, "taskId");
    if (!arguments) {
        return std::unexpected(arguments.error());
    }
    return reply_of(get_task_thread(**pool, std::get<0>(*arguments)));
}

CommandReply task_thread_save_command(AppContext& context, const CommandCall& call) {
    const auto pool = documents_pool(context, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    const auto arguments =
        read_arguments<std::string, std::string>(call, "taskId", "messagesJson");
    if (!arguments) {
        return std::unexpected(arguments.error());
    }
    const auto& [task_id, messages_json] = *arguments;
    const auto saved = save_task_thread(**pool, task_id, messages_json, documents::now_utc_iso());
    if (!saved) {
        return std::unexpected(saved.error().message);
    }
    return records::encode_null_response();
}

}  // namespace zorvane::tasks
