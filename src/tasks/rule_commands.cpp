/*
 * Answers the rule list and reads or saves a task's message thread, one store call per command.
 * The two reading commands hand their result to reply_of; the save builds its reply itself because
 * its store call yields no value.
 */
#include "src/tasks/rule_commands.h"

#include <string>

#include "src/documents/now_utc_iso.h"
#include "src/tasks/command_support.h"
#include "src/tasks/rules_and_threads.h"

namespace zorvane::tasks {

using command_kit::CommandCall;
using command_kit::CommandReply;
using documents::ConnectionPool;

CommandReply rule_list_command(documents::DocumentsState* documents, const CommandCall& call) {
    return with_arguments<>(documents, call, {},
                            [](ConnectionPool& pool) { return reply_of(list_rules(pool)); });
}

CommandReply task_thread_get_command(documents::DocumentsState* documents,
                                     const CommandCall& call) {
    return with_arguments<std::string>(documents, call, {"taskId"},
                                       [](ConnectionPool& pool, const std::string& task_id) {
                                           // A task without a stored thread is a success holding
                                           // an empty optional, not a failure.
                                           return reply_of(get_task_thread(pool, task_id));
                                       });
}

CommandReply task_thread_save_command(documents::DocumentsState* documents,
                                      const CommandCall& call) {
    // The return type is spelled out because the two return statements have different types, from
    // which the compiler could not deduce one.
    return with_arguments<std::string, std::string>(
        documents, call, {"taskId", "messagesJson"},
        [](ConnectionPool& pool, const std::string& task_id,
           const std::string& messages_json) -> CommandReply {
            // reply_of encodes the value inside the result, and a void result has none, so failure
            // and null reply are written by hand.
            const auto saved =
                save_task_thread(pool, task_id, messages_json, documents::now_utc_iso());
            if (!saved) {
                return std::unexpected(saved.error().message);
            }
            return records::encode_null_response();
        });
}

}  // namespace zorvane::tasks
