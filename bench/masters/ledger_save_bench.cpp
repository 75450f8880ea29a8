// `tally_save_ledger` end to end against the TallyPrime double serving a company of 20,000
// ledgers and 500 groups: the ledger and group lists, the plan, the import that alters one
// ledger's GST rate (a different rate each time, so every save changes something) and the
// read-back with its comparison. "our_share" is the wall time outside the double's own work,
// as a share of the whole. Target: under 20 %.
#include <benchmark/benchmark.h>

#include "bench/masters/timed_double.h"
#include "src/masters/ledger_save.h"

namespace {

using namespace zorvane;

void LedgerSaveInALargeCompany(benchmark::State& state) {
    bench::TimedDouble tally(bench::large_company());
    const tally::TallyConnection connection = tally.connection("Large Company");
    records::LedgerGstInput input;
    input.applicable_from = "20240401";
    input.type_of_supply = "Goods";
    input.taxability = "Taxable";
    input.cess = records::CessInput{"Not Applicable", std::nullopt};
    input.state_cess = records::CessInput{"Not Applicable", std::nullopt};
    int round = 0;
    for (auto _ : state) {
        input.rate = (round++ % 2 == 0) ? 12.0 : 18.0;
        const auto gst = masters::validate_ledger_gst(input);
        auto saved = tally.timed([&] {
            return masters::save_ledger_in_tally(connection, "Large Company", "ledger 012341",
                                                 std::nullopt, *gst, [] {}, tally.runtime);
        });
        if (!saved || saved->action != "altered") {
            state.SkipWithError(saved ? "the ledger was not altered" : saved.error().c_str());
            break;
        }
    }
    tally.report(state);
}
BENCHMARK(LedgerSaveInALargeCompany)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
