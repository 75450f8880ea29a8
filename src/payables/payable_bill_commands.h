// The payables' bill commands: the open payables of every supplier, one supplier's
// payments on account, a recorded payable's bill status, and the undo of a recorded payable.
// Each body reads its arguments, runs the payables functions on the command's thread and
// writes the reply; only the undo writes to TallyPrime, and after a delete has reached it the
// undo empties the cached day book and group list.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/masters/books_parts.h"

namespace zorvane::payables {

[[nodiscard]] command_kit::CommandReply tally_open_payables_command(
    masters::BooksParts parts, const command_kit::CommandCall& call);

[[nodiscard]] command_kit::CommandReply tally_supplier_on_account_command(
    masters::BooksParts parts, const command_kit::CommandCall& call);

[[nodiscard]] command_kit::CommandReply tally_bill_status_command(
    masters::BooksParts parts, const command_kit::CommandCall& call);

[[nodiscard]] command_kit::CommandReply tally_undo_payable_command(
    masters::BooksParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::payables
