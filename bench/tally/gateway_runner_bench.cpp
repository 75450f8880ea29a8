// The gateway runner's own cost per call: the queue turn, timing, classification, the
// log line and the request-log entry. The clock is a manual one, so the 250 ms spacing
// costs nothing and only our code is measured. A second case adds the relay and a real
// loopback exchange with the TallyPrime double.
#include <benchmark/benchmark.h>

#include "src/tally/request_runner.h"
#include "src/util/clock_time.h"
#include "tally_client/client/tally_client.h"
#include "tests/fakes/fake_tally.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace zorvane;

struct Runtime {
    platform::ManualClock clock;
    tally::GatewayQueue queue{clock};
    std::unique_ptr<tally::CaptureRelay> relay = tally::CaptureRelay::start();
    bool use_relay = false;
    testing::TempFolder folder;
    applog::AppLog log;
    tally::RequestLogSenderSlot request_log;
    std::size_t entries = 0;
    tally::GatewayRuntime runtime{
        queue, clock,       [this] { return use_relay ? relay.get() : nullptr; },
        log,   request_log, [] { return util::wall_clock_ms(); }};
    Runtime() {
        log.set_folder(folder.path());
        request_log.install([this](tally::TallyRequestLogEntry) { ++entries; });
    }
};

tally::GatewayClient gateway_to(std::uint16_t port) {
    auto built = tally::tally_client_from_config(
        tally::tally_config_with_timeout({"127.0.0.1", port, std::string("Acme")},
                                         tally::master_timeout),
        "bench");
    return std::move(*built);
}

void RunnerOverheadWithoutNetwork(benchmark::State& state) {
    Runtime runtime;
    const auto gateway = gateway_to(9);
    const auto instant =
        [](const tally_client::TallyClient&) -> std::expected<int, tally_client::TallySdkError> {
        return 1;
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tally::run_tally_request(gateway, "get_groups", instant, runtime.runtime));
    }
    state.counters["entries"] = static_cast<double>(runtime.entries);
}
BENCHMARK(RunnerOverheadWithoutNetwork)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void RunnerWithRelayAndDouble(benchmark::State& state) {
    Runtime runtime;
    runtime.use_relay = true;
    auto fake = fakes::FakeTally::start();
    const auto gateway = gateway_to((*fake)->port());
    const auto ping = [](const tally_client::TallyClient& client) {
        return tally_client::send_tally_request(
            client, "<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST></HEADER></ENVELOPE>");
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tally::run_tally_request(gateway, "test_connection", ping, runtime.runtime));
    }
}
BENCHMARK(RunnerWithRelayAndDouble)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
