// The payables' bill commands: the open payables of every supplier, one supplier's
// payments on account, a recorded payable's bill status, and the undo of a recorded payable.
// Each body reads its arguments, runs the payables functions on the command's thread and
// writes the reply; only the undo writes to TallyPrime, and after a delete has reached it the
// undo empties the cached day book and group list.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::payables {

[[nodiscard]] lib::CommandReply tally_open_payables_command(lib::AppContext& context,
                                                            const lib::CommandCall& call);

[[nodiscard]] lib::CommandReply tally_supplier_on_account_command(lib::AppContext& context,
                                                                  const lib::CommandCall& call);

[[nodiscard]] lib::CommandReply tally_bill_status_command(lib::AppContext& context,
                                                          const lib::CommandCall& call);

[[nodiscard]] lib::CommandReply tally_undo_payable_command(lib::AppContext& context,
                                                           const lib::CommandCall& call);

}  // namespace zorvane::payables
