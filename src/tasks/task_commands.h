// The bodies of the task commands: listing, reading, counting, creating, resolving,
// snoozing, re-detailing and deleting tasks, and their events. Each reads its arguments,
// calls the task store and writes its reply; every successful change is announced with
// "tasks-changed" for the task's company.
#pragma once

#include "src/app/app_context.h"
#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"

namespace zorvane::tasks {

command_kit::CommandReply task_list_command(app::AppContext& context, const command_kit::CommandCall& call);
command_kit::CommandReply task_get_command(app::AppContext& context, const command_kit::CommandCall& call);
command_kit::CommandReply task_counts_command(app::AppContext& context, const command_kit::CommandCall& call);
command_kit::CommandReply task_delete_command(app::AppContext& context, const command_kit::CommandCall& call);
command_kit::CommandReply task_upsert_command(app::AppContext& context, const command_kit::CommandCall& call);
command_kit::CommandReply task_resolve_command(app::AppContext& context, const command_kit::CommandCall& call);
command_kit::CommandReply task_snooze_command(app::AppContext& context, const command_kit::CommandCall& call);
command_kit::CommandReply task_update_detail_command(app::AppContext& context,
                                             const command_kit::CommandCall& call);
command_kit::CommandReply task_event_add_command(app::AppContext& context, const command_kit::CommandCall& call);
command_kit::CommandReply task_events_command(app::AppContext& context, const command_kit::CommandCall& call);

}  // namespace zorvane::tasks
