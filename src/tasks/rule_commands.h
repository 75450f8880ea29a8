// The bodies of rule_list and of the task thread commands. None of them changes a task or
// emits an event.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::tasks {

lib::CommandReply rule_list_command(lib::AppContext& context, const lib::CommandCall& call);
lib::CommandReply task_thread_get_command(lib::AppContext& context, const lib::CommandCall& call);
lib::CommandReply task_thread_save_command(lib::AppContext& context, const lib::CommandCall& call);

}  // namespace zorvane::tasks
