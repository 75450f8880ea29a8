// The lookups made while a supplier's bill is prepared: the supplier's ledger by GSTIN or
// name, and whether TDS applies to a ledger with the company's TDS duty ledgers. Both need a
// company named in their arguments; neither falls back to the selected one.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::masters {

[[nodiscard]] lib::CommandReply tally_find_party_ledger_command(lib::AppContext& context,
                                                                const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_ledger_tds_info_command(lib::AppContext& context,
                                                              const lib::CommandCall& call);

}  // namespace zorvane::masters
