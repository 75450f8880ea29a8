// The command that records a supplier invoice as a purchase voucher: it reads its record,
// checks it before anything is sent, records it with the payable's own company, empties the
// day-book and group caches whenever TallyPrime was written to (also when the recording then
// failed), and answers the result or the message.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/payables/payable_parts.h"

namespace zorvane::payables {

[[nodiscard]] command_kit::CommandReply tally_record_payable_command(
    PayableParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::payables
