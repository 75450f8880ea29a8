// `tally_post_vouchers` over 1,000 statement rows against the TallyPrime double in this
// process: half of them payments to 50 bill-wise creditors (each with 30 open bills), half
// plain expense payments, on a manual clock (the queue's spacing costs nothing). The double's
// own work is timed inside its responder; "our_ms_per_row" is the rest of the wall time per
// row: checks, planning, envelopes, the gateway, the transfer and reading the answers.
// Target: under 1 ms per row, with the ledger index read once and each party's bills once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>

#include "src/posting/statement_posting.h"
#include "src/util/clock_time.h"
#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace zorvane;

// Half of the 1,000 rows are bill-wise, so each of the 50 parties gets 10 of them, and 30 bills
// per party leave each of those rows a bill of its own.
constexpr int party_count = 50;
constexpr int bills_per_party = 30;
constexpr int row_count = 1000;

// Counting from 100 keeps the names at three digits, "Creditor 100" to "Creditor 149". The company
// and the rows both take the name from here, so the two match exactly.
std::string party_name(int index) {
    return "Creditor " + std::to_string(100 + index);
}

fakes::FakeCompany bench_company() {
    fakes::FakeCompany company = fakes::generate_fake_company("Bench Co", 2000);
    company.ledgers.push_back(fakes::FakeMaster{"Bench Bank", "Bank Accounts",
                                                ++company.last_master_id, ++company.last_alter_id});
    for (int party = 0; party < party_count; ++party) {
        fakes::FakeMaster ledger{party_name(party), "Sundry Creditors", ++company.last_master_id,
                                 ++company.last_alter_id};
        ledger.fields["ISBILLWISEON"] = "Yes";
        // Bill n is worth 100 + 10n and dated 10 + n % 20 April, which stays two digits long and
        // before the rows' date of 1 June. The last one is "INV-29", dated 20240419, for 390.00.
        for (int bill = 0; bill < bills_per_party; ++bill) {
            ledger.bills.push_back(fakes::FakeBill{"INV-" + std::to_string(bill),
                                                   "202404" + std::to_string(10 + bill % 20),
                                                   std::to_string(100 + 10 * bill) + ".00"});
        }
        company.ledgers.push_back(std::move(ledger));
    }
    return company;
}

std::vector<posting::PostVoucherInput> bench_rows() {
    std::vector<posting::PostVoucherInput> rows;
    for (int index = 0; index < row_count; ++index) {
        // Even rows go to the creditors in turn, and a party comes round again after 100 rows, now
        // with the amount of its next bill. Row 202 gives 202 / 2 = 101, so party 101 % 50 = 1 and
        // bill 101 / 50 = 2: 120.00 for "Creditor 101", exactly its INV-2.
        const bool bill_wise = index % 2 == 0;
        const int party = (index / 2) % party_count;
        rows.push_back(posting::PostVoucherInput{
            "row-" + std::to_string(index), "20240601", "Bench Bank",
            bill_wise ? party_name(party) : "Ledger 000001",
            bill_wise ? 100.0 + 10.0 * ((index / 2 / party_count) % bills_per_party) : 42.5, "dr",
            "Statement line " + std::to_string(index),
            bill_wise ? std::optional<std::string>("Sundry Creditors") : std::nullopt, std::nullopt});
    }
    return rows;
}

void PostThousandStatementRows(benchmark::State& state) {
    const std::vector<posting::PostVoucherInput> rows = bench_rows();
    std::chrono::nanoseconds wall{0};
    std::chrono::nanoseconds double_time{0};
    std::size_t index_reads = 0;
    std::size_t bill_reads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each run builds its own company and double while the timer is paused, so vouchers posted
        // in one run are not there in the next. The responder holds the model by reference, so the
        // model is declared first and outlives the double.
        fakes::FakeCompanyModel model({bench_company()});
        auto fake = fakes::FakeTally::start();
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
        std::ostringstream diagnostics;
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        auto posted = posting::tally_post_vouchers_blocking(connection, rows, diagnostics, runtime);
        wall += std::chrono::steady_clock::now() - start;

        state.PauseTiming();
        std::size_t ok = 0;
        // A call that failed as a whole gives an empty list here, so ok stays 0 and the comparison
        // below catches it just like a single failed row.
        for (const auto& result : posted ? posted->results : std::vector<posting::PostVoucherResult>{}) {
            ok += result.ok ? 1 : 0;
        }
        // The reads are told apart by the collection name in the request; one without text counts
        // as neither. With one read for each party, a call makes 50 bill reads.
        for (const auto& request : (*fake)->requests()) {
            const std::string& text = request.text.value_or("");
            index_reads += text.find("<ID>PayableLedgers</ID>") != std::string::npos ? 1 : 0;
            bill_reads += text.find("<ID>PayableBills</ID>") != std::string::npos ? 1 : 0;
        }
        if (ok != rows.size()) {
            state.SkipWithError("not every row was posted");
        }
        (*fake)->stop();
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    const double wall_ms = std::chrono::duration<double, std::milli>(wall).count();
    const double double_ms = std::chrono::duration<double, std::milli>(double_time).count();
    // The sums cover all runs: 3,000 ms of wall time with 600 ms in the double over 3 runs gives
    // 2,400 / 3 / 1,000 = 0.8 ms per row.
    state.counters["our_ms_per_row"] = (wall_ms - double_ms) / iterations / row_count;
    state.counters["double_ms_per_row"] = double_ms / iterations / row_count;
    state.counters["index_reads_per_call"] = static_cast<double>(index_reads) / iterations;
    state.counters["bill_reads_per_call"] = static_cast<double>(bill_reads) / iterations;
}
BENCHMARK(PostThousandStatementRows)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
