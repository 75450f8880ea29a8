// The bodies of the audit override commands. None emits an event.
#pragma once

#include "src/app/app_context.h"
#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"

namespace zorvane::tasks {

command_kit::CommandReply audit_overrides_list_command(app::AppContext& context,
                                               const command_kit::CommandCall& call);
command_kit::CommandReply audit_override_upsert_command(app::AppContext& context,
                                                const command_kit::CommandCall& call);
command_kit::CommandReply audit_override_clear_command(app::AppContext& context,
                                               const command_kit::CommandCall& call);

}  // namespace zorvane::tasks
