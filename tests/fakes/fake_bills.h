// The bills of the double's party ledgers as TallyPrime keeps them: a ledger's opening bills
// (the fixture's "bills") and the bill allocations of the entries of its vouchers, summed by
// bill name. A bill's closing balance is the sum of its signed amounts (TallyPrime's signs:
// negative on the debit side), its date that of the opening bill, else of the first voucher
// that names it. "On Account" allocations make no bill, and bills whose balance comes to
// zero are not listed. Bill names are matched with ASCII case folded, as TallyPrime matches
// names. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/fake_company.h"

namespace zorvane::fakes {

struct FakeOpenBill {
    std::string name;
    // The party ledger.
    std::string parent;
    std::string date;
    // Two decimals, negative on the debit side.
    std::string closing;
};

// Every party ledger's open bills: ledgers in fixture order, each ledger's opening bills
// first, then bills in the order their first allocation appears.
[[nodiscard]] std::vector<FakeOpenBill> fake_open_bills(const FakeCompany& company);

// The base-currency value of an amount text: the side after "=" for a foreign amount
// ("-$ 100.00 @ ₹ 82.50/$ = -₹ 8250.00" gives -8250); nothing when it holds no number.
[[nodiscard]] std::optional<double> fake_amount_value(std::string_view text);

}  // namespace zorvane::fakes
