// The GSTR-1 figures of 100,000 vouchers once they are read: sections, HSN rows, documents
// and the summary record. Target: under 1 s (the fetch from TallyPrime is not counted).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "src/masters/gstr1_summary.h"
#include "tally_client/client/gst_summary.h"

namespace {

using namespace zorvane;

tally_client::TallyLedgerEntry entry(std::string name, double amount, bool party = false) {
    tally_client::TallyLedgerEntry ledger;
    ledger.ledger_name = std::move(name);
    ledger.amount = amount;
    ledger.is_party_ledger = party;
    return ledger;
}

// A mix of B2B, B2CS and B2CL invoices and credit notes with goods under 50 HSN codes.
std::vector<tally_client::TallyVoucher> year_of_vouchers(std::size_t count) {
    std::vector<tally_client::TallyVoucher> vouchers;
    vouchers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        tally_client::TallyVoucher voucher;
        voucher.voucher_type_name = i % 10 == 0 ? "Credit Note" : "Sales";
        // The day runs from 1 to 28, so the date exists in any month; i % 28 of 8 gives 20240609
        // and 9 gives 20240610.
        voucher.date = "202406" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(1 + i % 28);
        voucher.voucher_number = "S-" + std::to_string(i);
        voucher.party_ledger_name = "Party " + std::to_string(i % 500);
        voucher.cmp_gstin = "29ABCDE1234F1Z5";
        voucher.place_of_supply = i % 3 == 0 ? "Maharashtra" : "Karnataka";
        // As 500 is even, i % 500 keeps the parity of i, so a party has its GSTIN on all of its
        // vouchers or on none. Credit notes fall on multiples of ten and therefore carry one.
        if (i % 2 == 0) {
            voucher.party_gstin = "29AAGCG" + std::to_string(1000 + i % 500) + "B1Z2";
        }
        // Voucher 291 (3 x 97, odd) is the first to be large, without a GSTIN and supplied to
        // Maharashtra.
        const double value = i % 97 == 0 ? 300000.0 : 1000.0 + static_cast<double>(i % 1000);
        // The party's amount equals the other three together: a value of 1000 gives 1180 against
        // 1000, 90 and 90. The name is read back through the optional, so it must be set before
        // this line.
        voucher.ledger_entries = {entry(*voucher.party_ledger_name, value * 1.18, true),
                                  entry("Sales", value), entry("Output CGST", value * 0.09),
                                  entry("Output SGST", value * 0.09)};
        tally_client::TallyInventoryEntry item;
        item.stock_item_name = "Item " + std::to_string(i % 200);
        item.amount = value;
        item.billed_qty = 5.0;
        // Since 200 is a multiple of 50, an item keeps one code throughout: Item 53 is always
        // under 4803.
        item.gst_hsn_name = std::to_string(4800 + i % 50);
        item.rate_details = {{"CGST", std::nullopt, 9.0}, {"SGST", std::nullopt, 9.0}};
        voucher.inventory_entries.push_back(std::move(item));
        vouchers.push_back(std::move(voucher));
    }
    return vouchers;
}

void Gstr1OfAHundredThousandVouchers(benchmark::State& state) {
    const std::vector<tally_client::TallyVoucher> vouchers = year_of_vouchers(100000);
    for (auto _ : state) {
        // The home state is found again in each pass and counts towards the time; making the
        // vouchers does not.
        const auto home = tally_client::home_state_of(vouchers);
        auto summary = masters::build_gstr1_summary(
            tally_client::compute_gst_summary("20240401", "20250331", vouchers, home));
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(Gstr1OfAHundredThousandVouchers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
