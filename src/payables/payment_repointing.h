// An earlier payment to a supplier made to settle a new purchase bill: whether the bill the
// caller wants to settle is one a payment paid ahead, and the alteration that moves a
// payment's debit onto the new bill (what was on account, or the whole debit when it sat on
// another ledger), the rest staying on account.
//
// The payment is read as a snapshot and written back whole through the restore, guarded by
// the AlterID it was read with, so a payment changed in TallyPrime in between is refused.
// Only simple payments are re-pointed: one debit line, one credit line, every amount read
// exactly. The checks are pure; the re-pointing blocks for its gateway calls. Any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "records/masters_records.h"
#include "records/payable_records.h"
#include "src/posting/voucher_snapshot.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::payables {

using records::LedgerBill;
using records::PaymentSettlement;

// Bills closer to zero than this are settled: what is left is a rounding remainder.
inline constexpr double settled_below = 0.005;

// The first bill whose name is `name` trimmed, ASCII letters compared without case; none.
[[nodiscard]] const LedgerBill* find_open_bill(const std::vector<LedgerBill>& bills,
                                               std::string_view name);

// TallyPrime's name of the open bill named like `settle_bill` (trimmed, ASCII case aside)
// when a payment paid it ahead (a debit above 0.005); else why this purchase cannot settle it.
[[nodiscard]] std::expected<std::string, std::string> check_settle_bill(
    const std::vector<LedgerBill>& open_bills, std::string_view supplier,
    std::string_view settle_bill);

// The positions of the debit entries (amount below zero), in order.
[[nodiscard]] std::vector<std::size_t> collect_payment_allocations(
    const std::vector<posting::SnapshotEntry>& entries);

// The bill allocations that are not "On Account" (ASCII case aside), in order.
[[nodiscard]] std::vector<posting::SnapshotBill> collect_payment_records(
    const std::vector<posting::SnapshotBill>& bills);

// The settlement, or why the payment was not re-pointed, and whether TallyPrime's books may
// have changed on the way (the alteration reached TallyPrime), also when it then failed.
struct RepointOutcome {
    std::expected<PaymentSettlement, std::string> result;
    bool books_may_have_changed = false;
};

// Alters the payment with that MasterID so that its debit settles the bill `bill_name` of
// `supplier` with up to `bill_amount`. Nothing is sent but the payment's read until every
// check has passed.
[[nodiscard]] RepointOutcome repoint_payment_to_bill(
    const tally::TallyConnection& connection, std::string_view company, std::string_view supplier,
    std::string_view bill_name, double bill_amount, std::string_view payment_master_id,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::payables
