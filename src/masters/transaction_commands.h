// The transaction lists. `tally_get_ledger_transactions` and `tally_ledger_entries` read
// TallyPrime every time without the company gate; `tally_get_group_transactions` and
// `tally_get_period_transactions` pass the gate and share the day book.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/masters/books_parts.h"

namespace zorvane::masters {

[[nodiscard]] command_kit::CommandReply tally_get_ledger_transactions_command(
    BooksParts parts, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_ledger_entries_command(
    BooksParts parts, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_get_group_transactions_command(
    BooksParts parts, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_get_period_transactions_command(
    BooksParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::masters
