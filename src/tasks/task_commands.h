// The bodies of the task commands: listing, reading, counting, creating, resolving,
// snoozing, re-detailing and deleting tasks, and their events. Each reads its arguments,
// calls the task store and writes its reply; every successful change is announced with
// "tasks-changed" for the task's company.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/tasks/tasks_parts.h"

namespace zorvane::tasks {

command_kit::CommandReply task_list_command(TasksParts parts, const command_kit::CommandCall& call);
command_kit::CommandReply task_get_command(TasksParts parts, const command_kit::CommandCall& call);
command_kit::CommandReply task_counts_command(TasksParts parts,
                                              const command_kit::CommandCall& call);
command_kit::CommandReply task_delete_command(TasksParts parts,
                                              const command_kit::CommandCall& call);
command_kit::CommandReply task_upsert_command(TasksParts parts,
                                              const command_kit::CommandCall& call);
command_kit::CommandReply task_resolve_command(TasksParts parts,
                                               const command_kit::CommandCall& call);
command_kit::CommandReply task_snooze_command(TasksParts parts,
                                              const command_kit::CommandCall& call);
command_kit::CommandReply task_update_detail_command(TasksParts parts,
                                                     const command_kit::CommandCall& call);
command_kit::CommandReply task_event_add_command(TasksParts parts,
                                                 const command_kit::CommandCall& call);
command_kit::CommandReply task_events_command(TasksParts parts,
                                              const command_kit::CommandCall& call);

}  // namespace zorvane::tasks
