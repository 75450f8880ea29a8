// The financial statement commands (Balance Sheet, Trial Balance, Profit and Loss and the
// short forms of the latter two; argument "params") and the GSTR-1 summary ("from", "to",
// "company"). Each checks its dates before TallyPrime is asked and does not consult the
// status check.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::masters {

[[nodiscard]] lib::CommandReply tally_get_balance_sheet_command(lib::AppContext& context,
                                                                const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_get_trial_balance_command(lib::AppContext& context,
                                                                const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_get_trial_balance_summary_command(
    lib::AppContext& context, const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_get_profit_and_loss_command(lib::AppContext& context,
                                                                  const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_get_profit_and_loss_summary_command(
    lib::AppContext& context, const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_get_gstr1_summary_command(lib::AppContext& context,
                                                                const lib::CommandCall& call);

}  // namespace zorvane::masters
