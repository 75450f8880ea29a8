// The bodies of the audit override commands. None emits an event.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::tasks {

lib::CommandReply audit_overrides_list_command(lib::AppContext& context,
                                               const lib::CommandCall& call);
lib::CommandReply audit_override_upsert_command(lib::AppContext& context,
                                                const lib::CommandCall& call);
lib::CommandReply audit_override_clear_command(lib::AppContext& context,
                                               const lib::CommandCall& call);

}  // namespace zorvane::tasks
