// The TallyPrime connection commands: read the last status check, read and change host and
// port, read and change the selected company (none of these talk to TallyPrime), and the
// status check itself, which does.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"
#include "src/tally/request_runner.h"

namespace zorvane::tally {

[[nodiscard]] lib::CommandReply tally_status_command(lib::AppContext& context,
                                                     const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_set_config_command(lib::AppContext& context,
                                                         const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_get_config_command(lib::AppContext& context,
                                                         const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_set_company_command(lib::AppContext& context,
                                                          const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_get_company_command(lib::AppContext& context,
                                                          const lib::CommandCall& call);

// Pings TallyPrime once (10 s) and answers the status; never fails.
[[nodiscard]] lib::CommandReply tally_check_status_command(lib::AppContext& context,
                                                           const lib::CommandCall& call);

// From now until `slot` is cleared, every call to TallyPrime but the status check moves the
// status: a connection failure to offline, any answer to online, each change announced
// with "tally-status-changed" as a check announces it. `context` must outlive the listener.
void follow_tally_reachability(lib::AppContext& context, ReachabilitySlot& slot);

}  // namespace zorvane::tally
