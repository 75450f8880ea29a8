// The vouchers that settle one bill of a party: every voucher with an entry on the party's
// ledger ("PayableBillVouchers"), and for each the sum of its "Agst Ref" allocations to the
// bill, whichever of its entries holds them. A purchase that opened the bill ("New Ref") and
// money held "On Account" settle nothing and are left out.
//
// Blocks for one gateway call through the export runner (120 s); any thread but the
// asynchronous scheduler's.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "records/payable_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::payables {

using records::BillPayment;

// The vouchers of an answer that allocate an amount "Agst Ref" to the bill (names compared
// trimmed, ASCII letters without case; types the same), one per voucher with the absolute
// amounts added (an amount that is no number counts 0) and rounded to cents, in date-text
// order; vouchers of one date keep the answer's order.
[[nodiscard]] std::vector<BillPayment> read_bill_vouchers(std::string_view answer,
                                                          std::string_view bill_name);

// The request for the vouchers touching `party_ledger` (untrimmed), then `read_bill_vouchers`.
// The failure is the export runner's text.
[[nodiscard]] std::expected<std::vector<BillPayment>, std::string> fetch_bill_vouchers(
    const tally::TallyConnection& connection, std::string_view company,
    std::string_view party_ledger, std::string_view bill_name,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::payables
