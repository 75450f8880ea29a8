// The Import Data envelope of a Payment to a bill-wise party: one VOUCHER whose party entry
// carries the planned bill allocations. Written as text here, not through the client's
// request writer, because the client's voucher carries no bill allocations. Every text from
// outside is escaped; amounts are written from their doubles with two decimals. Pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/posting/payment_allocations.h"

namespace zorvane::posting {

struct PaymentVoucher {
    // The company the envelope names; none when blank (the client then inserts its own).
    std::string company;
    // Eight digits.
    std::string date;
    std::string voucher_number;
    std::string bank_ledger;
    std::string party_ledger;
    double amount = 0.0;
    // Written even when empty.
    std::string narration;
    std::vector<PaymentAllocation> allocations;
};

// One BILLALLOCATIONS.LIST per allocation (NAME, BILLTYPE, AMOUNT negated), in order; empty
// for none.
[[nodiscard]] std::string bill_allocation_lines_xml(
    const std::vector<PaymentAllocation>& allocations);

// The whole envelope, without white space between elements: the party entry deemed positive
// at the negated amount with its bill allocations, then the bank entry at the amount.
[[nodiscard]] std::string payment_voucher_xml(const PaymentVoucher& voucher);

}  // namespace zorvane::posting
