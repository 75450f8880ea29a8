// What the company owes its suppliers and what it has paid them: the state of one recorded
// payable's bill, the open bills of every bill-wise ledger under Sundry Creditors, supplier
// by supplier, and the vouchers that debit one supplier on account. All read only; they write
// nothing to TallyPrime and touch no cache.
//
// Each blocks for its gateway calls, one after the other (the bill status: the voucher, the
// supplier's bills, the vouchers on its ledger; the open payables: the ledgers, the groups,
// then every bill; the on-account vouchers: one request); any thread but the asynchronous
// scheduler's.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "records/payable_records.h"
#include "src/masters/master_lookups.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::payables {

using records::BillStatus;
using records::OnAccountVoucher;
using records::OpenBill;
using records::SupplierOpenBills;

// Whether the voucher with that MasterID exists (looked for on every day), the supplier's
// open bill of that name with its outstanding amount (0 when it is not open), and the
// vouchers allocated against it. The supplier is trimmed; a MasterID that is no number fails
// with "Invalid MasterID: {}" before anything is sent; else the failing request's text.
[[nodiscard]] std::expected<BillStatus, std::string> tally_bill_status_blocking(
    const tally::TallyConnection& connection, std::string_view company,
    std::string_view supplier_ledger, std::string_view bill_ref, std::string_view master_id,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The bills of an "OpenPayableBills" answer whose PARENT is a bill-wise ledger of `lookup`
// (names in their comparison form) under Sundry Creditors, each with its absolute closing
// balance rounded to cents; a bill without a name, with an unreadable balance or one of
// 0.005 or less is left out. Each supplier's bills by date text, then name (bytes); the
// suppliers by their names in Unicode lower case, as the ledger list spells them. Each
// supplier's name is put into its comparison form once, however many bills it has.
[[nodiscard]] std::vector<SupplierOpenBills> read_open_payables(std::string_view answer,
                                                                const masters::MasterLookup& lookup);

// `fetch_ledgers_and_groups`, then every bill of the company ("OpenPayableBills"), then
// `read_open_payables`. The failure is the failing request's text.
[[nodiscard]] std::expected<std::vector<SupplierOpenBills>, std::string>
tally_open_payables_blocking(const tally::TallyConnection& connection, std::string_view company,
                             tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The vouchers of a "SupplierOnAccount" answer whose first debit entry on the supplier
// (ASCII letters without case) holds more than 0.005 on account: the sum of its "On Account"
// allocations, or the whole entry when it has no allocations; rounded to cents, by date text.
[[nodiscard]] std::vector<OnAccountVoucher> read_on_account_vouchers(std::string_view answer,
                                                                     std::string_view supplier);

// The vouchers with an entry on the supplier ("SupplierOnAccount"), then
// `read_on_account_vouchers`. `company` and `supplier` come trimmed.
[[nodiscard]] std::expected<std::vector<OnAccountVoucher>, std::string>
tally_supplier_on_account_blocking(const tally::TallyConnection& connection,
                                   std::string_view company, std::string_view supplier,
                                   tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::payables
