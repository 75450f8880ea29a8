// The financial statement commands (Balance Sheet, Trial Balance, Profit and Loss and the
// short forms of the latter two; argument "params") and the GSTR-1 summary ("from", "to",
// "company"). Each checks its dates before TallyPrime is asked and does not consult the
// status check.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

[[nodiscard]] command_kit::CommandReply tally_get_balance_sheet_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_get_trial_balance_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_get_trial_balance_summary_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_get_profit_and_loss_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_get_profit_and_loss_summary_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_get_gstr1_summary_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);

}  // namespace zorvane::masters
