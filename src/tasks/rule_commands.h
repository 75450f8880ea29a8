// The bodies of rule_list and of the task thread commands. None of them changes a task or
// emits an event.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/documents/documents_state.h"

namespace zorvane::tasks {

command_kit::CommandReply rule_list_command(documents::DocumentsState* documents,
                                            const command_kit::CommandCall& call);
command_kit::CommandReply task_thread_get_command(documents::DocumentsState* documents,
                                                  const command_kit::CommandCall& call);
command_kit::CommandReply task_thread_save_command(documents::DocumentsState* documents,
                                                   const command_kit::CommandCall& call);

}  // namespace zorvane::tasks
