// The payables' numbering and job commands: the next voucher number of a purchase voucher
// type's series, and the job numbers a payable dated on a day can be booked to. Both read
// only. Each body reads its arguments, runs the payables functions on the command's thread
// and writes the reply.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/tally/tally_state.h"

namespace zorvane::payables {

[[nodiscard]] command_kit::CommandReply tally_next_voucher_number_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);

[[nodiscard]] command_kit::CommandReply tally_job_numbers_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);

}  // namespace zorvane::payables
