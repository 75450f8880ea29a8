// Naming the currencies of read vouchers: every foreign-currency detail gets the names of
// its two currency texts from the company's currency list. Pure computations on records;
// any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tally_client/client/tally_currency.h"
#include "tally_client/client/tally_voucher.h"

namespace zorvane::tally_client {

// The name to show for a currency text: of the first currency that matches it, the mailing
// name, else the expanded symbol, else the name; nothing when none matches, when that name
// is empty, or when it only repeats the text (ASCII case aside).
[[nodiscard]] std::optional<std::string> resolve_currency_name(
    std::string_view text, const std::vector<TallyCurrency>& currencies);

// Sets both names of every foreign-currency detail of the vouchers, their ledger entries,
// inventory entries, and the inventory entries' accounting and batch allocations (bill
// allocations are not visited). Each name is replaced, absent included; texts and amounts
// stay as they were.
void resolve_voucher_currencies(std::vector<TallyVoucher>& vouchers,
                                const std::vector<TallyCurrency>& currencies);

// Whether any voucher carries a foreign-currency detail that resolve_voucher_currencies
// would visit; when none does, the currency list need not be fetched at all.
[[nodiscard]] bool needs_currency_resolution(const std::vector<TallyVoucher>& vouchers);

}  // namespace zorvane::tally_client
