// The voucher search command. Its one check of its own is the company; the search checks the
// rest before TallyPrime is read. It does not consult the status check.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::masters {

[[nodiscard]] lib::CommandReply tally_find_vouchers_command(lib::AppContext& context,
                                                            const lib::CommandCall& call);

}  // namespace zorvane::masters
