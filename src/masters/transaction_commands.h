// The transaction lists. `tally_get_ledger_transactions` and `tally_ledger_entries` read
// TallyPrime every time without the company gate; `tally_get_group_transactions` and
// `tally_get_period_transactions` pass the gate and share the day book.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::masters {

[[nodiscard]] lib::CommandReply tally_get_ledger_transactions_command(
    lib::AppContext& context, const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_ledger_entries_command(lib::AppContext& context,
                                                             const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_get_group_transactions_command(
    lib::AppContext& context, const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_get_period_transactions_command(
    lib::AppContext& context, const lib::CommandCall& call);

}  // namespace zorvane::masters
