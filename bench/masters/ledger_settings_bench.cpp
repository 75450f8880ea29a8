// `tally_ledger_settings` end to end against the TallyPrime double serving a company of
// 20,000 ledgers and 500 groups: the ledger and group lists, the lookup by name and the
// ledger's Object export. "our_share" is the wall time outside the double's own work, as a
// share of the whole. Target: under 20 %.
#include <benchmark/benchmark.h>

#include "bench/masters/timed_double.h"
#include "src/masters/ledger_settings.h"

namespace {

using namespace zorvane;

void LedgerSettingsOfALargeCompany(benchmark::State& state) {
    bench::TimedDouble tally(bench::large_company());
    const tally::TallyConnection connection = tally.connection("Large Company");
    for (auto _ : state) {
        auto settings = tally.timed([&] {
            return masters::tally_ledger_settings_blocking(connection, "Large Company",
                                                           " ledger 012346 ", tally.runtime);
        });
        if (!settings || !*settings || !(*settings)->gst) {
            state.SkipWithError("the ledger's settings were not read");
            break;
        }
    }
    tally.report(state);
}
BENCHMARK(LedgerSettingsOfALargeCompany)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
