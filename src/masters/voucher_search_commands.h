// The voucher search command. Its one check of its own is the company; the search checks the
// rest before TallyPrime is read. It does not consult the status check.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

[[nodiscard]] command_kit::CommandReply tally_find_vouchers_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);

}  // namespace zorvane::masters
