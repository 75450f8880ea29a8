// Posting an accounting voucher: the checks a TallyVoucher must pass before anything is
// sent, and its MasterMap, which the voucher Import Data request turns into a VOUCHER
// element. Only the accounting view goes out: type, dates, narration, number, reference,
// party, invoice flag and, per entry, ledger, side, party flag and amount. Pure functions;
// any thread.
#pragma once

#include <expected>

#include "tally_client/client/request_writer.h"
#include "tally_client/client/tally_sdk_error.h"
#include "tally_client/client/tally_voucher.h"

namespace zorvane::tally_client {

// In this order: "Voucher type is required" (blank type); "Voucher must have at least 2
// entries"; "Voucher amounts must be finite numbers" (an infinite or not-a-number amount,
// or totals too large to add up, would reach TallyPrime as "inf" or "nan");
// "Voucher not balanced. Debits: {d}, Credits: {c}" when the debit and credit totals differ
// by more than 0.01, each total as its shortest plain decimal (100, 99.99).
[[nodiscard]] std::expected<void, TallySdkError> validate_voucher_for_posting(
    const TallyVoucher& voucher);

// LEDGERNAME, ISDEEMEDPOSITIVE, ISPARTYLEDGER and AMOUNT: the magnitude with exactly two
// decimals (the nearest cent, an exact tie to the even cent), "-" in front on the debit side.
[[nodiscard]] MasterMap voucher_line_to_map(const TallyLedgerEntry& entry);

// The voucher's keys; EFFECTIVEDATE repeats DATE when the voucher has none.
[[nodiscard]] MasterMap voucher_to_map(const TallyVoucher& voucher);

}  // namespace zorvane::tally_client
