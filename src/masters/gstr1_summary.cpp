/*
 * Fetches the GST summary of a period from TallyPrime and reduces its rows to document counts,
 * section sizes and tax totals. The company masters are fetched first because the summary call
 * takes them as input; only then is the gateway opened. The first step to fail ends the job with
 * its own error.
 */
#include "src/masters/gstr1_summary.h"

#include <chrono>

#include "src/masters/company_masters.h"
#include "src/masters/gateway_calls.h"
#include "tally_client/client/voucher_operations.h"

namespace zorvane::masters {
namespace {

// Adds to what `totals` already holds, so the sums must start at zero. A row of 1000 taxable with
// 90 CGST and 90 SGST raises `taxable_value` by 1000 and `total_tax` by 180; cess counts as tax
// too.
template <typename Row>
void add_row(records::GstTotals& totals, const Row& row) {
    totals.taxable_value += row.taxable_value;
    totals.igst += row.igst;
    totals.cgst += row.cgst;
    totals.sgst += row.sgst;
    totals.cess += row.cess;
    totals.total_tax += row.igst + row.cgst + row.sgst + row.cess;
}

template <typename Rows>
void add_rows(records::GstTotals& totals, const Rows& rows) {
    for (const auto& row : rows) {
        add_row(totals, row);
    }
}

std::uint32_t count_of(std::size_t size) {
    return static_cast<std::uint32_t>(size);
}

}  // namespace

Gstr1Summary build_gstr1_summary(tally_client::TallyGstSummary summary) {
    Gstr1Summary result;
    result.from = std::move(summary.from);
    result.to = std::move(summary.to);
    result.company_gstin = std::move(summary.company_gstin);
    result.source = "voucherDerived";
    for (tally_client::TallyGstDocumentRow& row : summary.documents) {
        result.documents.push_back(records::GstDocumentCount{
            std::move(row.document_type), static_cast<std::uint32_t>(row.count),
            static_cast<std::uint32_t>(row.cancelled)});
    }
    // These are numbers of rows, not of vouchers. The values are matched to the fields by
    // position, so a changed order would still compile and mislabel the counts.
    result.sections = records::Gstr1Sections{
        count_of(summary.b2b.size()),  count_of(summary.b2cl.size()),
        count_of(summary.b2cs.size()), count_of(summary.cdnr.size()),
        count_of(summary.hsn.size()),  count_of(summary.documents.size())};
    // HSN rows are counted above but not summed: in GSTR-1 they restate the same supplies by code,
    // and adding them would count the tax twice. Note rows in `cdnr` are added with the sign they
    // carry.
    add_rows(result.totals, summary.b2b);
    add_rows(result.totals, summary.b2cl);
    add_rows(result.totals, summary.b2cs);
    add_rows(result.totals, summary.cdnr);
    return result;
}

std::expected<Gstr1Summary, std::string> tally_get_gstr1_summary_blocking(
    const Gstr1Job& job, tally::GatewayRuntime& runtime) {
    auto masters = fetch_company_masters(job.masters_cache, job.connection, runtime);
    if (!masters) {
        return std::unexpected(std::move(masters.error()));
    }
    auto gateway =
        open_gateway(job.connection, std::chrono::seconds{120}, "tally_get_gstr1_summary");
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    // The lambda borrows `job` and `masters` by reference, so both must live until the call
    // returns.
    auto summary = call_tally(
        *gateway, "get_gstr1",
        [&](const tally_client::TallyClient& client) {
            return tally_client::get_gst_summary(client, job.from, job.to, **masters);
        },
        runtime);
    if (!summary) {
        return std::unexpected(std::move(summary.error()));
    }
    return build_gstr1_summary(std::move(*summary));
}

}  // namespace zorvane::masters
