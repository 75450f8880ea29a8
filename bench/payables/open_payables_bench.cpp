// The open payables of a large company: the "PayableLedgers" answer with 10,000 ledgers
// (creditors directly under Sundry Creditors and in regional groups beneath it, some not
// bill-wise, debtors and others), the "PayableGroups" answer, and an "OpenPayableBills"
// answer with 50,000 bills, some of them named with their ledger in another letter case,
// some settled to a rounding remainder. Timed: reading the three answers and filing every
// bill under its supplier, which is all of our time once the answers have arrived.
// Target: under 1 s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "src/masters/master_lookups.h"
#include "src/payables/payable_bills.h"

namespace {

using namespace zorvane;

constexpr int ledger_count = 10'000;
constexpr int bill_count = 50'000;
constexpr int region_count = 20;

constexpr std::string_view head =
    "<ENVELOPE>\r\n <HEADER>\r\n  <VERSION>1</VERSION>\r\n  <STATUS>1</STATUS>\r\n </HEADER>\r\n"
    " <BODY>\r\n  <DESC>\r\n  </DESC>\r\n  <DATA>\r\n   <COLLECTION>\r\n";
constexpr std::string_view tail = "   </COLLECTION>\r\n  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n";

std::string ledger_name(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "Party %05d Traders", index);
    return name;
}

// Four in five ledgers are creditors (half of them in a regional group, one in ten of them
// not bill-wise); the rest are debtors.
std::string ledgers_answer() {
    std::string answer(head);
    for (int index = 0; index < ledger_count; ++index) {
        const bool creditor = index % 5 != 4;
        const std::string parent = !creditor       ? "Sundry Debtors"
                                   : index % 2 == 0 ? "Sundry Creditors"
                                                    : "Creditors Region " + std::to_string(index % region_count);
        answer += "    <LEDGER NAME=\"" + ledger_name(index) + "\" RESERVEDNAME=\"\"><PARENT TYPE=\"String\">" +
                  parent + "</PARENT><ISBILLWISEON TYPE=\"Logical\">" + (index % 10 == 3 ? "No" : "Yes") +
                  "</ISBILLWISEON><TAXTYPE TYPE=\"String\">Others</TAXTYPE></LEDGER>\r\n";
    }
    return answer.append(tail);
}

std::string groups_answer() {
    std::string answer(head);
    const auto group = [&](const std::string& name, const std::string& parent) {
        answer += "    <GROUP NAME=\"" + name + "\" RESERVEDNAME=\"\"><PARENT TYPE=\"String\">" + parent +
                  "</PARENT></GROUP>\r\n";
    };
    group("Current Liabilities", "&#4; Primary");
    group("Current Assets", "&#4; Primary");
    group("Sundry Creditors", "Current Liabilities");
    group("Sundry Debtors", "Current Assets");
    for (int region = 0; region < region_count; ++region) {
        group("Creditors Region " + std::to_string(region), "Sundry Creditors");
    }
    return answer.append(tail);
}

std::string bills_answer() {
    std::string answer(head);
    answer.reserve(bill_count * 240);
    for (int index = 0; index < bill_count; ++index) {
        std::string parent = ledger_name(index % ledger_count);
        if (index % 7 == 0) {
            parent = "party" + parent.substr(5);
        }
        char date[16];
        std::snprintf(date, sizeof date, "2024%02d%02d", 4 + index % 9, 1 + index % 28);
        const std::string closing = index % 53 == 0 ? "0.004" : std::to_string(index % 997 + 1) + ".50";
        answer += "    <BILL NAME=\"INV-" + std::to_string(index) + "\" RESERVEDNAME=\"\"><NAME TYPE=\"String\">INV-" +
                  std::to_string(index) + "</NAME><PARENT TYPE=\"String\">" + parent +
                  "</PARENT><BILLDATE TYPE=\"Date\">" + date + "</BILLDATE><CLOSINGBALANCE TYPE=\"Amount\">" +
                  closing + "</CLOSINGBALANCE></BILL>\r\n";
    }
    return answer.append(tail);
}

void BM_OpenPayablesOf10000LedgersAnd50000Bills(benchmark::State& state) {
    const std::string ledgers = ledgers_answer();
    const std::string groups = groups_answer();
    const std::string bills = bills_answer();
    std::vector<payables::SupplierOpenBills> open;
    for (auto _ : state) {
        masters::GroupMasters group_masters = masters::read_group_masters(groups);
        const masters::MasterLookup lookup{masters::read_ledger_infos(ledgers),
                                           std::move(group_masters.parents),
                                           std::move(group_masters.names)};
        open = payables::read_open_payables(bills, lookup);
        benchmark::DoNotOptimize(open);
    }
    std::size_t listed = 0;
    for (const auto& supplier : open) {
        listed += supplier.bills.size();
    }
    state.counters["answer_bytes"] = static_cast<double>(ledgers.size() + groups.size() + bills.size());
    state.counters["suppliers"] = static_cast<double>(open.size());
    state.counters["bills_listed"] = static_cast<double>(listed);
    // Creditors that are bill-wise: 8,000 less the 1,000 switched off.
    if (open.size() != 7'000) {
        state.SkipWithError(("unexpected supplier count " + std::to_string(open.size())).c_str());
    }
}
BENCHMARK(BM_OpenPayablesOf10000LedgersAnd50000Bills)->Unit(benchmark::kMillisecond);

}  // namespace
