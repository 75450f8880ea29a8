// The group and ledger lists. `tally_get_groups` passes the company gate and answers from the
// group cache when it can; `tally_get_ledgers` reads TallyPrime every time, without the gate.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::masters {

[[nodiscard]] lib::CommandReply tally_get_groups_command(lib::AppContext& context,
                                                         const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_get_ledgers_command(lib::AppContext& context,
                                                          const lib::CommandCall& call);

}  // namespace zorvane::masters
