// get_ledgers against the TallyPrime double serving a company of 20,000 ledgers: the whole
// road (request, HTTP on loopback, UTF-16 both ways, reading the collection), with the time
// the double spends building its answer measured apart, so that "client_ms" is what our
// side costs. A second benchmark runs our side alone on the same answer bytes: building the
// request, decoding the answer and reading the ledgers.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "tally_client/client/client_operations.h"
#include "tally_client/client/decode_tally_response.h"
#include "tally_client/client/export_envelopes.h"
#include "tally_client/client/tally_group.h"
#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"

namespace {

using namespace zorvane;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLedgers = 20000;
constexpr const char* kCompany = "Bench Company";

tally_client::TallyClient client_on(std::uint16_t port) {
    tally_client::TallyClientConfig config = tally_client::default_tally_client_config();
    config.host = "127.0.0.1";
    config.port = port;
    config.current_company = kCompany;
    config.timeout_secs = 60;
    config.retries = 1;
    return std::move(*tally_client::new_tally_client(std::move(config)));
}

// The Ledger collection request exactly as get_ledgers builds it for the company.
std::string ledger_request() {
    return *tally_client::build_export_request(
        "COLLECTION", "Ledger",
        nlohmann::json{{"FETCHLIST", {{"FETCH", {"NAME", "PARENT"}}}},
                       {"SVCURRENTCOMPANY", kCompany}});
}

void BM_GetLedgersEndToEnd(benchmark::State& state) {
    fakes::FakeCompanyModel model({fakes::generate_fake_company(kCompany, kLedgers)});
    auto fake = fakes::FakeTally::start();
    if (!fake) {
        state.SkipWithError(fake.error().c_str());
        return;
    }
    std::atomic<std::int64_t> double_nanoseconds{0};
    (*fake)->set_responder([&](const fakes::RecordedRequest& request) {
        const auto started = Clock::now();
        std::optional<fakes::FakeAnswer> answer = model.answer(request);
        double_nanoseconds += std::chrono::nanoseconds(Clock::now() - started).count();
        return answer;
    });
    std::int64_t total_nanoseconds = 0;
    std::size_t ledgers = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        // A new client per call, as each gateway call builds one.
        auto read = tally_client::get_ledgers(client_on((*fake)->port()));
        total_nanoseconds += std::chrono::nanoseconds(Clock::now() - started).count();
        if (!read) {
            state.SkipWithError(tally_client::describe_tally_error(read.error()).c_str());
            return;
        }
        ledgers = read->size();
        benchmark::DoNotOptimize(read);
    }
    const double iterations = static_cast<double>(state.iterations());
    const double double_ms = static_cast<double>(double_nanoseconds.load()) / 1e6 / iterations;
    state.counters["total_ms"] = static_cast<double>(total_nanoseconds) / 1e6 / iterations;
    state.counters["double_ms"] = double_ms;
    state.counters["client_ms"] =
        static_cast<double>(total_nanoseconds) / 1e6 / iterations - double_ms;
    state.counters["ledgers"] = static_cast<double>(ledgers);
}
BENCHMARK(BM_GetLedgersEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetLedgersClientSideOnly(benchmark::State& state) {
    fakes::FakeCompanyModel model({fakes::generate_fake_company(kCompany, kLedgers)});
    fakes::RecordedRequest request;
    request.text = ledger_request();
    const std::string body = model.answer(request).body;
    for (auto _ : state) {
        auto built = ledger_request();
        benchmark::DoNotOptimize(built);
        auto text = tally_client::decode_tally_response(body);
        auto ledgers = tally_client::read_ledgers(*text);
        benchmark::DoNotOptimize(ledgers);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_GetLedgersClientSideOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the double alone spends answering the Ledger request (building and encoding).
void BM_DoubleAnswersLedgers(benchmark::State& state) {
    fakes::FakeCompanyModel model({fakes::generate_fake_company(kCompany, kLedgers)});
    fakes::RecordedRequest request;
    request.text = ledger_request();
    for (auto _ : state) {
        auto answer = model.answer(request);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_DoubleAnswersLedgers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
