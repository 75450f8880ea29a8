// Two pure builders for the GST summary of read vouchers: the GST rates of a voucher's
// inventory entries, and the rows of the place-of-supply and rate groups. No state; any
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tally_client/client/tally_voucher.h"

namespace zorvane::tally_client {

// The figures summed over one group of vouchers with the same place of supply and rate.
struct GstRateGroup {
    double taxable_value = 0.0;
    double igst = 0.0;
    double cgst = 0.0;
    double sgst = 0.0;  // SGST and UTGST together
    double cess = 0.0;
    std::uint64_t voucher_count = 0;

    friend bool operator==(const GstRateGroup&, const GstRateGroup&) = default;
};

// Keyed by (place-of-supply text, "Unknown" when a voucher has none; rate text such as
// "18.00"), compared byte by byte, place first.
using GstRateGroups = std::map<std::pair<std::string, std::string>, GstRateGroup>;

struct TallyGstB2csRow {
    std::optional<double> rate;
    std::optional<std::string> place_of_supply;
    double taxable_value = 0.0;
    double igst = 0.0;
    double cgst = 0.0;
    double sgst = 0.0;
    double cess = 0.0;
    std::uint64_t voucher_count = 0;

    friend bool operator==(const TallyGstB2csRow&, const TallyGstB2csRow&) = default;
};

// The GST rate of every rate detail of every inventory entry, entry by entry in reading
// order; ledger entries add nothing. Empty when the voucher has no inventory rate.
[[nodiscard]] std::vector<double> inventory_gst_rates(const TallyVoucher& voucher);

// One row per group in key order. The place "Unknown" (exactly) becomes an absent place; the
// rate text becomes the rate only when the whole text reads as a finite number above 0
// ("0.00", "abc" and "-5" give none).
[[nodiscard]] std::vector<TallyGstB2csRow> gst_rate_rows(GstRateGroups&& groups);

}  // namespace zorvane::tally_client
