// Recording a checked supplier invoice as a purchase voucher in TallyPrime, in one pass: the
// ledgers it names looked up (missing expense, supplier and GST ledgers created, bill-wise
// switched on for the supplier), the supplier's open bills checked so an invoice is never
// booked twice, the GST, TDS and rounding details gathered, the voucher numbered by its
// type's series and imported (a number taken in the meantime is replaced and the import
// tried again, three times at most), read back to verify, and an earlier payment re-pointed
// to the new bill when asked.
//
// Nothing is undone on failure: ledgers created and a bill-wise switch stay in TallyPrime.
// The outcome says whether anything was written, so the caller empties its caches then, also
// when the recording failed. Every request uses the payable's own connection and passes the
// gateway queue one at a time; blocks for all of them on the command's thread. Keeps nothing.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/payable_records.h"
#include "src/applog/app_log.h"
#include "src/payables/gst_profiles.h"
#include "src/payables/payable_validation.h"
#include "src/payables/purchase_voucher_xml.h"
#include "src/payables/voucher_series.h"
#include "src/tally/request_runner.h"

namespace zorvane::payables {

using records::RecordPayableResult;

// What one recording has worked out by the time it writes the voucher: the payable with
// TallyPrime's spellings of its ledgers, the details read for it and its numbering.
struct PayableVoucherWork {
    ValidatedPayable payable;
    std::string voucher_type;
    // The supplier ledger as TallyPrime spells it.
    std::string supplier;
    std::string narration;
    SupplierGstDetails supplier_details;
    std::optional<CompanyGstProfile> consignee;
    RoundingLedgerMap rounding_ledgers;
    std::optional<TdsLedgerInfo> tds_details;
    // Names the TDS deduction in TallyPrime.
    std::string tds_tax_name;
    // The paid-ahead bill this purchase settles, as TallyPrime names it.
    std::optional<std::string> settled_bill;
    std::optional<NumberingSeries> series;
    std::optional<NumberingWindow> window;
    // None until a list was read.
    std::optional<std::vector<std::string>> used_numbers;
};

// The VOUCHER element of one attempt, sent with `number` (none: TallyPrime numbers it).
[[nodiscard]] std::string build_purchase_voucher_xml(const PayableVoucherWork& work,
                                                     const std::optional<std::string>& number);

// The data of the "voucher-number" log line: company, voucherType, date, method, prefix,
// periodFrom, periodTo, width, usedCount, highestUsed, sent, userSet, attempts, outcome.
[[nodiscard]] nlohmann::json voucher_number_choice_data(const PayableVoucherWork& work,
                                                        const std::optional<std::string>& sent,
                                                        int attempts, std::string_view outcome);

// Writes that line ("purchase voucher number", level info, source "voucher-number").
void log_voucher_number_choice(applog::AppLog& log, const PayableVoucherWork& work,
                               const std::optional<std::string>& sent, int attempts,
                               std::string_view outcome);

// The result, or the message of the step that failed, and whether the call wrote to
// TallyPrime (a ledger created, bill-wise switched, the voucher imported, a payment altered;
// also a write whose answer was lost).
struct PayableOutcome {
    std::expected<RecordPayableResult, std::string> result;
    bool wrote_to_tally = false;
};

// The voucher type is resolved among the company's voucher types of `masters_cache` (read
// there when missing; afresh without one).
[[nodiscard]] PayableOutcome record_payable_in_tally(
    ValidatedPayable payable, applog::AppLog& log = applog::process_app_log(),
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime(),
    tally::TallyState* masters_cache = nullptr);

}  // namespace zorvane::payables
