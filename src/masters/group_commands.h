// The group and ledger lists. `tally_get_groups` passes the company gate and answers from the
// group cache when it can; `tally_get_ledgers` reads TallyPrime every time, without the gate.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

[[nodiscard]] command_kit::CommandReply tally_get_groups_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_get_ledgers_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);

}  // namespace zorvane::masters
