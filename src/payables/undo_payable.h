// Taking back a purchase that the recording put into TallyPrime: the voucher is deleted by
// its MasterID, but only once it is known to be that purchase (the supplier as its party, the
// voucher type, a bill allocation of the bill) and, unless it settled a bill paid ahead, only
// while its bill is still open for what the purchase credited; then the bill-wise setting the
// recording switched on can be switched back off, when the supplier has no open bill left.
//
// Blocks for its gateway calls, one after the other: the voucher's read (up to two), the
// supplier's bills, the delete (import runner, 30 s), the read that confirms it, and for the
// bill-wise setting the ledgers and groups, the bills again and the ledger's alteration. Any
// thread but the asynchronous scheduler's.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "records/payable_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::payables {

using records::UndoPayableInput;

// The report, or the failure, and whether a delete was sent to TallyPrime, in which case
// the caller empties its caches whatever the outcome.
struct UndoOutcome {
    std::expected<std::string, std::string> result;
    bool books_may_have_changed = false;
};

// The report lines joined by "; ": "Deleted {type} voucher {id} ({bill})" or "{type} voucher
// {id} was already gone", then, when bill-wise is to be switched off, "turned bill-wise back
// off on {ledger}" or "kept bill-wise on for {ledger}: it has other open bills". A voucher
// with that MasterID that is not the purchase fails with "Voucher {id} in Tally is not the
// {type} of {supplier} for bill {bill}; nothing was deleted."; a failure of the bill-wise step
// after a confirmed delete keeps the delete in the text: "Deleted {type} voucher {id} ({bill});
// could not turn bill-wise back off on {supplier}: {why}". The input's date comes checked
// (YYYYMMDD, trimmed) and its company is the trimmed `company`.
[[nodiscard]] UndoOutcome tally_undo_payable_blocking(
    const tally::TallyConnection& connection, std::string_view company,
    const UndoPayableInput& request,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::payables
