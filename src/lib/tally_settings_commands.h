// The TallyPrime connection settings commands: read the last status check, read and change
// host and port, read and change the selected company. They never talk to TallyPrime.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::lib {

[[nodiscard]] CommandReply tally_status_command(AppContext& context, const CommandCall& call);
[[nodiscard]] CommandReply tally_set_config_command(AppContext& context, const CommandCall& call);
[[nodiscard]] CommandReply tally_get_config_command(AppContext& context, const CommandCall& call);
[[nodiscard]] CommandReply tally_set_company_command(AppContext& context, const CommandCall& call);
[[nodiscard]] CommandReply tally_get_company_command(AppContext& context, const CommandCall& call);

}  // namespace zorvane::lib
