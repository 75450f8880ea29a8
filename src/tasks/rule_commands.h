// The bodies of rule_list and of the task thread commands. None of them changes a task or
// emits an event.
#pragma once

#include "src/app/app_context.h"
#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"

namespace zorvane::tasks {

command_kit::CommandReply rule_list_command(app::AppContext& context, const command_kit::CommandCall& call);
command_kit::CommandReply task_thread_get_command(app::AppContext& context, const command_kit::CommandCall& call);
command_kit::CommandReply task_thread_save_command(app::AppContext& context, const command_kit::CommandCall& call);

}  // namespace zorvane::tasks
