// Ledger entries of a voucher as the voucher reader makes them from TallyPrime's signed
// AMOUNT, for tests and benchmarks that build vouchers in memory. TallyPrime writes a credit
// as a positive amount and a debit as a negative one.
#pragma once

#include <string>
#include <utility>

#include "tally_client/client/tally_voucher.h"

namespace zorvane::testing {

inline tally_client::TallyLedgerEntry ledger_entry(std::string ledger, double signed_amount) {
    tally_client::TallyLedgerEntry made;
    made.ledger_name = std::move(ledger);
    made.amount = signed_amount < 0 ? -signed_amount : signed_amount;
    made.is_deemed_positive = signed_amount < 0;
    made.is_credit = signed_amount > 0;
    return made;
}

}  // namespace zorvane::testing
