// `check_journal` for a journal of 50 lines with a stat adjustment, against a company of 20,000
// ledgers served by the TallyPrime double in this process, on a manual clock (the queue's
// spacing costs nothing). The double's own work is timed inside its responder; "our_ms" is
// the rest of the wall time per check: the input's checks, the envelopes, the gateway, the
// transfer, reading 20,000 ledgers and the groups, the registrations and the 50 lookups.
// Target: under 50 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "src/posting/journal_checks.h"
#include "src/util/clock_time.h"
#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace zorvane;

constexpr std::size_t ledger_count = 20000;
constexpr int line_count = 50;

fakes::FakeCompany bench_company() {
    fakes::FakeCompany company = fakes::generate_fake_company("Bench Co", ledger_count);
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
    fakes::FakeCompanyModel model({bench_company()});
    auto fake = fakes::FakeTally::start();
    std::chrono::nanoseconds double_time{0};
    (*fake)->set_responder([&](const fakes::RecordedRequest& request) {
        const auto start = std::chrono::steady_clock::now();
        auto answer = model.answer(request);
        double_time += std::chrono::steady_clock::now() - start;
        return std::optional<fakes::FakeAnswer>(std::move(answer));
    });
    platform::ManualClock clock;
    tally::GatewayQueue queue{clock};
    testing::TempFolder folder;
    applog::AppLog log;
    log.set_folder(folder.path());
    tally::RequestLogSenderSlot request_log;
    tally::GatewayRuntime runtime{queue, clock, [] { return nullptr; }, log, request_log,
                                  [] { return util::wall_clock_ms(); }};
    const tally::TallyConnection connection{"127.0.0.1", (*fake)->port(), "Bench Co"};
    std::chrono::nanoseconds wall{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto findings = posting::check_journal(connection, "Bench Co", input, runtime);
        wall += std::chrono::steady_clock::now() - start;
        if (!findings || !findings->empty()) {
            state.SkipWithError(findings ? findings->front().c_str() : findings.error().c_str());
            break;
        }
    }
    (*fake)->stop();
    const double iterations = static_cast<double>(state.iterations());
    const double wall_ms = std::chrono::duration<double, std::milli>(wall).count();
    const double double_ms = std::chrono::duration<double, std::milli>(double_time).count();
    state.counters["our_ms"] = (wall_ms - double_ms) / iterations;
    state.counters["double_ms"] = double_ms / iterations;
}
BENCHMARK(CheckFiftyLineJournal)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
