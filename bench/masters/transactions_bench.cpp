// The transaction lists: building rows from a large period and writing their JSON, and
// reading a long period from the TallyPrime double month by month.
//
// Targets: 100,000 vouchers to one ledger's rows and their JSON reply under 1 s; a 36-month
// day book against the double answering at once within 10 % of the gateway's own floor,
// 36 calls 250 ms apart ("floor_ratio" reports wall time over 36 x 250 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "records/long_list_reply.h"
#include "src/masters/day_book.h"
#include "src/masters/gateway_calls.h"
#include "src/masters/transaction_rows.h"
#include "src/util/clock_time.h"
#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"
#include "tests/support/ledger_entries.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace zorvane;
using tally_client::TallyVoucher;

std::vector<TallyVoucher> large_period(std::size_t count) {
    std::vector<TallyVoucher> vouchers(count);
    for (std::size_t i = 0; i < count; ++i) {
        TallyVoucher& voucher = vouchers[i];
        // The guids count down while the voucher numbers count up: of 100,000 vouchers the first
        // is voucher-100000 with number 1.
        voucher.guid = "voucher-" + std::to_string(count - i);
        char date[16];
        // Month and day turn over independently, April to December and 1 to 28, so the vouchers
        // are not in date order and the later sort has work to do. Index 10 gives 20240511.
        std::snprintf(date, sizeof date, "2024%02zu%02zu", 4 + i % 9, 1 + i % 28);
        voucher.date = date;
        voucher.voucher_type_name = "Payment";
        voucher.voucher_number = std::to_string(i + 1);
        voucher.master_id = static_cast<std::int32_t>(i + 1);
        voucher.narration = "Supplier payment against invoice " + std::to_string(i);
        // Amounts run from 100.25 to 999.25. The three entries cancel out: the supplier's 1.00 and
        // the tax's 0.18 of the amount against the bank's 1.18.
        const double amount = 100.0 + static_cast<double>(i % 900) + 0.25;
        // Debits negative, credits positive, as TallyPrime writes them.
        voucher.ledger_entries = {testing::ledger_entry("Supplier " + std::to_string(i % 500), -amount),
                                  testing::ledger_entry("Input IGST", -amount * 0.18),
                                  testing::ledger_entry("HDFC Bank", amount * 1.18)};
    }
    return vouchers;
}

void LedgerRowsAndJsonOf100000Vouchers(benchmark::State& state) {
    const auto vouchers = large_period(100'000);
    std::size_t bytes = 0;
    double rows_ms = 0;
    double json_ms = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        // The name is given in lower case while the entries say "HDFC Bank". Each voucher has one
        // such entry, so the whole period bears on this ledger.
        auto rows = masters::collect_ledger_transactions(vouchers, "hdfc bank");
        masters::sort_transaction_rows(rows);
        const auto rows_done = std::chrono::steady_clock::now();
        const std::string reply = records::encode_long_list_reply(rows);
        const auto json_done = std::chrono::steady_clock::now();
        bytes = reply.size();
        benchmark::DoNotOptimize(reply.data());
        // These sums grow over all passes and are divided by the iteration count below. Freeing
        // the rows and the reply happens after the last clock reading, so it is in the benchmark's
        // own time but in neither counter.
        rows_ms += std::chrono::duration<double, std::milli>(rows_done - started).count();
        json_ms += std::chrono::duration<double, std::milli>(json_done - rows_done).count();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    state.counters["rows_ms"] = rows_ms / runs;
    state.counters["json_ms"] = json_ms / runs;
}
BENCHMARK(LedgerRowsAndJsonOf100000Vouchers)->Unit(benchmark::kMillisecond)->Iterations(5);

void DayBookOf36MonthsAgainstTheDouble(benchmark::State& state) {
    fakes::FakeCompanyModel model({fakes::generate_fake_company("Generated Company", 200, 3600, 36)});
    // Declared after the model, the double is destroyed before it, so the model outlives the
    // server it answers for.
    auto fake = fakes::FakeTally::start();
    model.serve_on(**fake);

    // The program's own runtime pieces on the machine's clock: the spacing is real.
    tally::GatewayQueue queue;
    auto relay = tally::CaptureRelay::start();
    testing::TempFolder folder;
    applog::AppLog log;
    log.set_folder(folder.path());
    tally::RequestLogSenderSlot request_log;
    // The runtime is built from the queue, log and request log above and its lambda captures the
    // relay by reference, so it must stay declared after them.
    tally::GatewayRuntime runtime{queue, platform::steady_clock(), [&] { return relay.get(); },
                                  log,   request_log,             [] { return util::wall_clock_ms(); }};
    const tally::TallyConnection connection{"127.0.0.1", (*fake)->port(), "Generated Company"};

    std::size_t vouchers = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        // April 2024 to March 2027 is the 36 months that the floor below is worked out for.
        const auto read = masters::day_book_blocking(connection, "20240401", "20270331", runtime);
        // The time is overwritten, not added up, so the ratio describes the last pass alone.
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!read) {
            state.SkipWithError(read.error().c_str());
            break;
        }
        vouchers = read->size();
    }
    state.counters["vouchers"] = static_cast<double>(vouchers);
    // This count belongs to the double, which lives across passes, so it is a per-read figure only
    // while there is one iteration.
    state.counters["requests"] = static_cast<double>((*fake)->request_count());
    // The floor is 9 seconds; a read of 9.9 seconds reports 1.1, the edge of the target.
    state.counters["floor_ratio"] = seconds / (36 * 0.25);
}
// Real time is used because waiting between calls takes hardly any processor time.
BENCHMARK(DayBookOf36MonthsAgainstTheDouble)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
