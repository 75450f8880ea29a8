/*
 * Runs a recording as a chain of steps, from reading the arguments through validation and
 * recording to encoding the reply. A failed step returns its message at once, and validation must
 * succeed before the recording starts.
 */
#include "src/payables/record_payable_commands.h"

#include <utility>

#include "records/payable_records.h"
#include "records/reply_encoders.h"
#include "src/masters/books_parts.h"
#include "src/payables/payable_recording.h"
#include "src/payables/payable_validation.h"

namespace zorvane::payables {

command_kit::CommandReply tally_record_payable_command(PayableParts parts,
                                                       const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<RecordPayableInput>(call, "input");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    auto payable = validate_payable_input(std::get<0>(*arguments), parts.tally);
    if (!payable) {
        return std::unexpected(std::move(payable.error()));
    }
    PayableOutcome outcome = record_payable_in_tally(std::move(*payable), parts.log,
                                                     tally::process_gateway_runtime(), &parts.tally);
    // This comes before the result is examined: a failed recording may already have changed the
    // books, and returning its error first would leave outdated entries in the caches.
    if (outcome.wrote_to_tally) {
        masters::forget_cached_books(parts.tally, parts.documents);
    }
    if (!outcome.result) {
        return std::unexpected(std::move(outcome.result.error()));
    }
    return records::encode_reply(*outcome.result);
}

}  // namespace zorvane::payables
