// The bodies of the task commands: listing, reading, counting, creating, resolving,
// snoozing, re-detailing and deleting tasks, and their events. Each reads its arguments,
// calls the task store and writes its reply; every successful change is announced with
// "tasks-changed" for the task's company.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::tasks {

lib::CommandReply task_list_command(lib::AppContext& context, const lib::CommandCall& call);
lib::CommandReply task_get_command(lib::AppContext& context, const lib::CommandCall& call);
lib::CommandReply task_counts_command(lib::AppContext& context, const lib::CommandCall& call);
lib::CommandReply task_delete_command(lib::AppContext& context, const lib::CommandCall& call);
lib::CommandReply task_upsert_command(lib::AppContext& context, const lib::CommandCall& call);
lib::CommandReply task_resolve_command(lib::AppContext& context, const lib::CommandCall& call);
lib::CommandReply task_snooze_command(lib::AppContext& context, const lib::CommandCall& call);
lib::CommandReply task_update_detail_command(lib::AppContext& context,
                                             const lib::CommandCall& call);
lib::CommandReply task_event_add_command(lib::AppContext& context, const lib::CommandCall& call);
lib::CommandReply task_events_command(lib::AppContext& context, const lib::CommandCall& call);

}  // namespace zorvane::tasks
