// The lookups made while a supplier's bill is prepared: the supplier's ledger by GSTIN or
// name, and whether TDS applies to a ledger with the company's TDS duty ledgers. Both need a
// company named in their arguments; neither falls back to the selected one.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

[[nodiscard]] command_kit::CommandReply tally_find_party_ledger_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_ledger_tds_info_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);

}  // namespace zorvane::masters
