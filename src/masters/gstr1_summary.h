// The GSTR-1 overview of a period, worked out from the company's vouchers: rows per section,
// the taxable value and taxes over the invoices and notes, and the documents of each voucher
// type. The company's masters (voucher types and the ledgers' tax fields) come from the
// masters cache, read once per company; then one client call (the vouchers of the period, and
// the company's state when no voucher names the company's GSTIN), 120 s, operation
// "tally_get_gstr1_summary", call "get_gstr1". The body runs on the command's thread with its
// own connection copy.
#pragma once

#include <expected>
#include <string>

#include "records/report_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"
#include "tally_client/client/gst_summary.h"

namespace zorvane::masters {

using records::Gstr1Summary;

// The checked period: trimmed eight digits each.
struct Gstr1Job {
    tally::TallyConnection connection;
    std::string from;
    std::string to;
    // Where the company's masters are kept; none reads them afresh.
    tally::TallyState* masters_cache = nullptr;
};

// Counts, totals (b2b, b2cl, b2cs and cdnr rows; HSN rows take no part) and documents;
// "hasData" is left false for the command to set.
[[nodiscard]] Gstr1Summary build_gstr1_summary(tally_client::TallyGstSummary summary);

[[nodiscard]] std::expected<Gstr1Summary, std::string> tally_get_gstr1_summary_blocking(
    const Gstr1Job& job, tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::masters
