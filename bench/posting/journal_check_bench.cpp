// `check_journal` for a journal of 50 lines with a stat adjustment, against a company of 20,000
// ledgers served by the TallyPrime double in this process, on a manual clock (the queue's
// spacing costs nothing). The double's own work is timed inside its responder;
// "our_ms_per_call" is the rest of the wall time per check: the input's checks, the envelopes,
// the gateway, the transfer, reading 20,000 ledgers and the groups, the registrations and the
// 50 lookups. Target: under 50 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/masters/timed_double.h"
#include "src/posting/journal_checks.h"

namespace {

using namespace zorvane;

constexpr std::size_t ledger_count = 20000;
constexpr int line_count = 50;

// The large company (20,000 ledgers, 500 groups) with a GST ledger and one GST registration.
fakes::FakeCompany bench_company() {
    fakes::FakeCompany company = bench::large_company();
    company.name = "Bench Co";
    fakes::FakeMaster igst{"Input IGST", "Current Liabilities", ++company.last_master_id,
                           ++company.last_alter_id};
    igst.fields["TAXTYPE"] = "GST";
    company.ledgers.push_back(std::move(igst));
    company.tax_units.push_back(fakes::FakeTaxUnit{"Bench Registration", "29AAACB1234A1Z5", "Karnataka"});
    return company;
}
// 25 debits and 25 credits spread over the ledgers, named in another letter case than the
// company's; the first debit is the GST line.
posting::RecordJournalInput bench_journal() {
    posting::RecordJournalInput input{"Bench Co", "20240601", std::nullopt, {}, std::nullopt};
    input.lines.push_back({"input igst", "dr", 180.0, 18.0, 1000.0});
    for (int line = 1; line < line_count; ++line) {
        char name[32];
        std::snprintf(name, sizeof name, "LEDGER %06zu",
                      static_cast<std::size_t>(line) * (ledger_count / line_count));
        const bool debit = line < line_count / 2;
        // 180 + 24 × 100 = 25 × 103.20
        input.lines.push_back({name, debit ? "dr" : "cr", debit ? 100.0 : 103.2, std::nullopt, std::nullopt});
    }
    input.stat_adjustment = posting::StatAdjustmentInput{"Increase in Input Tax Credit", std::nullopt};
    return input;
}

void CheckFiftyLineJournal(benchmark::State& state) {
    const posting::RecordJournalInput input = bench_journal();
    bench::TimedDouble timed_double(bench_company());
    const tally::TallyConnection connection = timed_double.connection("Bench Co");
    for (auto _ : state) {
        auto findings = timed_double.timed(
            [&] { return posting::check_journal(connection, "Bench Co", input, timed_double.runtime); });
        if (!findings || !findings->empty()) {
            state.SkipWithError(findings ? findings->front().c_str() : findings.error().c_str());
            break;
        }
    }
    timed_double.fake->stop();
    timed_double.report(state);
}
BENCHMARK(CheckFiftyLineJournal)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
