// The payables' numbering and job commands: the next voucher number of a purchase voucher
// type's series, and the job numbers a payable dated on a day can be booked to. Both read
// only. Each body reads its arguments, runs the payables functions on the command's thread
// and writes the reply.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::payables {

[[nodiscard]] lib::CommandReply tally_next_voucher_number_command(lib::AppContext& context,
                                                                  const lib::CommandCall& call);

[[nodiscard]] lib::CommandReply tally_job_numbers_command(lib::AppContext& context,
                                                          const lib::CommandCall& call);

}  // namespace zorvane::payables
