// What one `tally_post_vouchers` call knows about the company while it posts its rows: the
// ledger index, read on the first bill-wise question, and each party's open bills, read on
// the party's first bill-wise payment and then kept as the call's own payments leave them.
//
// A plan changes the kept bills only once TallyPrime has taken the payment
// (`keep_planned_bills`); a refused payment leaves them as they were, and a payment whose
// outcome is unknown drops the party's list (`forget_party_bills`), so the next payment to
// the party reads TallyPrime again. Nothing outlives the call.
//
// Owned by the call's blocking body and never shared, so no lock guards it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/masters/master_lookups.h"
#include "src/posting/payment_allocations.h"
#include "src/tally/request_runner.h"
#include "src/tally/normalized_name_index.h"
#include "src/tally/tally_state.h"

namespace zorvane::posting {

struct PostVouchersContext {
    tally::TallyConnection connection;
    // The company the call writes to; empty when none is named or configured.
    std::string company;
    std::optional<masters::MasterLookup> ledger_index;
    // The ledgers of `ledger_index` by the comparison form of their names, built once with it.
    tally::NormalizedNameIndex ledger_positions;
    // A party's name, trimmed and in full Unicode lower case, to its open bills.
    std::unordered_map<std::string, std::vector<OpenBill>> open_bills;
};

[[nodiscard]] PostVouchersContext new_post_vouchers_context(tally::TallyConnection connection);

// The allocations of one planned payment and the party's bills once it is taken.
struct PlannedPayment {
    std::string party_key;
    BillPlan plan;
};

// The party's key in the open-bills cache.
[[nodiscard]] std::string party_bills_key(std::string_view party_ledger);

// Plans a payment of `amount` to `party_ledger` (as received) against the party's open
// bills. None when the index does not hold the ledger or the ledger is not bill-wise; the
// failure text when the index or the bills cannot be read (nothing is kept then, so the next
// question reads again).
[[nodiscard]] std::expected<std::optional<PlannedPayment>, std::string> cached_open_bills(
    PostVouchersContext& context, std::string_view party_ledger, double amount,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// TallyPrime took the payment: the party's bills become those the plan left.
void keep_planned_bills(PostVouchersContext& context, PlannedPayment planned);

// The payment's outcome is unknown: the party's bills are read again next time.
void forget_party_bills(PostVouchersContext& context, std::string_view party_key);

}  // namespace zorvane::posting
