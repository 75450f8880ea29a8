/*
 * Checks two GST helpers on hand-built data. The first collects duty rates from a voucher's stock
 * lines; ledger entries and lines without rate details add nothing. The second consumes groups
 * keyed by place and rate text and gives one row per key, with figures and counts unchanged.
 */
#include "tally_client/client/gst_figure_helpers.h"

#include <gtest/gtest.h>

namespace zorvane::tally_client {
namespace {

TEST(GstFigureHelpers, InventoryRatesInReadingOrder) {
    TallyVoucher voucher;
    voucher.ledger_entries.push_back({"Output IGST", 180.0, false, false});
    EXPECT_TRUE(inventory_gst_rates(voucher).empty());
    voucher.inventory_entries.push_back({"Widget", 1000.0, {}});
    EXPECT_TRUE(inventory_gst_rates(voucher).empty());
    voucher.inventory_entries.push_back(
        {"Bolt", 500.0, {{"CGST", std::nullopt, 9.0}, {"SGST/UTGST", "Based on Value", 9.0}}});
    voucher.inventory_entries.push_back(
        {"Nut", 200.0, {{"IGST", std::nullopt, 18.0}, {"Cess", std::nullopt, 0.0}}});
    // Repeated and zero rates stay, and nothing is sorted: the two 9s come from one line, 18 and 0
    // from the next.
    EXPECT_EQ(inventory_gst_rates(voucher), (std::vector<double>{9.0, 9.0, 18.0, 0.0}));
}

// Keys sort as text, so "-5" precedes "12.00" and "abc". "0.00", "-5", "abc" and "inf" give no
// rate. "Unknown" becomes a missing place, while lower-case "unknown" stays a name.
TEST(GstFigureHelpers, RateRowsInKeyOrder) {
    GstRateGroups groups;
    groups[{"Uttar Pradesh", "0.00"}] = {100.0, 0.0, 0.0, 0.0, 0.0, 1};
    groups[{"Unknown", "18.00"}] = {1000.0, 180.0, 0.0, 0.0, 0.0, 2};
    groups[{"Maharashtra", "abc"}] = {1.0, 2.0, 3.0, 4.0, 5.0, 3};
    groups[{"Maharashtra", "-5"}] = {0.0, 0.0, 0.0, 0.0, 0.0, 1};
    groups[{"Maharashtra", "12.00"}] = {50.0, 0.0, 3.0, 3.0, 0.0, 4};
    groups[{"unknown", "5.00"}] = {10.0, 0.0, 0.25, 0.25, 0.0, 1};
    groups[{"Goa", "inf"}] = {1.0, 0.0, 0.0, 0.0, 0.0, 1};

    const std::vector<TallyGstB2csRow> expected{
        {std::nullopt, "Goa", 1.0, 0.0, 0.0, 0.0, 0.0, 1},
        {std::nullopt, "Maharashtra", 0.0, 0.0, 0.0, 0.0, 0.0, 1},
        {12.0, "Maharashtra", 50.0, 0.0, 3.0, 3.0, 0.0, 4},
        {std::nullopt, "Maharashtra", 1.0, 2.0, 3.0, 4.0, 5.0, 3},
        {18.0, std::nullopt, 1000.0, 180.0, 0.0, 0.0, 0.0, 2},
        {std::nullopt, "Uttar Pradesh", 100.0, 0.0, 0.0, 0.0, 0.0, 1},
        {5.0, "unknown", 10.0, 0.0, 0.25, 0.25, 0.0, 1},
    };
    EXPECT_EQ(gst_rate_rows(std::move(groups)), expected);
}

}  // namespace
}  // namespace zorvane::tally_client
