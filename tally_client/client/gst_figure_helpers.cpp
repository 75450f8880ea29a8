/*
 * Flattens the rates of a voucher's inventory entries into one list, and turns finished
 * place-and-rate groups into summary rows. The row builder puts each group's rate text through a
 * strict number check; a text that fails leaves the row without a rate but keeps its sums.
 */
#include "tally_client/client/gst_figure_helpers.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace zorvane::tally_client {
namespace {

std::optional<double> positive_rate(std::string_view text) {
    // A leading "+" is a sign like any other; from_chars alone would refuse it.
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1);
    }
    double rate = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), rate);
    // The parse must consume the whole text: "18%" is refused although from_chars reads 18 from
    // it.
    if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    // from_chars also accepts "inf" and "nan", which must not become rates.
    if (!std::isfinite(rate) || !(rate > 0.0)) {
        return std::nullopt;
    }
    return rate;
}

}  // namespace

std::vector<double> inventory_gst_rates(const TallyVoucher& voucher) {
    std::vector<double> rates;
    for (const TallyInventoryEntry& entry : voucher.inventory_entries) {
        for (const TallyRateDetail& detail : entry.rate_details) {
            rates.push_back(detail.gst_rate);
        }
    }
    return rates;
}

std::vector<TallyGstB2csRow> gst_rate_rows(GstRateGroups&& groups) {
    std::vector<TallyGstB2csRow> rows;
    rows.reserve(groups.size());
    for (auto& [key, group] : groups) {
        auto& [place, rate_text] = key;
        TallyGstB2csRow row;
        row.rate = positive_rate(rate_text);
        if (place != "Unknown") {
            // Map keys are const, so the place is copied even though the groups are given up.
            row.place_of_supply = place;
        }
        row.taxable_value = group.taxable_value;
        row.igst = group.igst;
        row.cgst = group.cgst;
        row.sgst = group.sgst;
        row.cess = group.cess;
        row.voucher_count = group.voucher_count;
        rows.push_back(std::move(row));
    }
    groups.clear();
    return rows;
}

}  // namespace zorvane::tally_client
