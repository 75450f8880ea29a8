// The TallyPrime connection commands: read the last status check, read and change host and
// port, read and change the selected company (none of these talk to TallyPrime), and the
// status check itself, which does.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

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

}  // namespace zorvane::tally
