// The one road to TallyPrime. Every client operation a command runs passes here: it waits
// for its turn in the gateway queue, goes through the capture relay so the exact texts on
// the wire are seen, is timed and classified ("ok", "tally_error", "failed", "timeout"),
// hands the turn back (starting the cooldown after a time-out), writes one application-log
// line and hands one entry to the request log. The caller gets the operation's own result,
// unchanged: the classification serves the logs only.
//
// Runs on a blocking-pool thread; blocks for the turn, the call and its bookkeeping. The
// turn is given back before the bookkeeping, so the next call's wait overlaps it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "src/applog/app_log.h"
#include "src/platform/clock.h"
#include "src/tally/answer_texts.h"
#include "src/tally/capture_relay.h"
#include "src/tally/gateway_client.h"
#include "src/tally/gateway_queue.h"
#include "src/tally/tally_request_log_entry.h"
#include "tally_client/client/tally_client.h"

namespace zorvane::tally {

inline constexpr std::string_view request_separator =
    "\n\n<!-- next request of the same call -->\n\n";
inline constexpr std::string_view answer_separator =
    "\n\n<!-- answer to the next request of the same call -->\n\n";

// Where every gateway call's outcome goes to move the program's view of TallyPrime: a
// call that could not reach TallyPrime reports false, any other outcome (an answer, even a
// refusal) true. The window and serve modes install a listener for their run and clear it
// when they end; without one nothing happens. Any thread may report.
class ReachabilitySlot {
  public:
    using Listener = std::function<void(std::string_view operation, bool reachable)>;
    void install(Listener listener);
    void clear();
    void report(std::string_view operation, bool reachable) const;

  private:
    mutable std::mutex lock_;
    Listener listener_;
};

[[nodiscard]] ReachabilitySlot& process_reachability();

// What the runner works with. The process has one (`process_gateway_runtime`); tests build
// their own with a manual clock, a queue and a relay of their own.
struct GatewayRuntime {
    GatewayQueue& queue;
    platform::Clock& clock;
    // The relay for capture, started on first use; nothing when it could not start.
    std::function<CaptureRelay*()> relay;
    applog::AppLog& log;
    RequestLogSenderSlot& request_log;
    std::function<std::int64_t()> wall_clock_ms;
    // Told each call's reachability; none for runtimes of tests and benchmarks.
    const ReachabilitySlot* reachability = nullptr;
};

[[nodiscard]] GatewayRuntime& process_gateway_runtime();

// What one call left behind, gathered while the turn was held.
struct GatewayCallRecord {
    std::int64_t queued_at_ms = 0;
    std::int64_t started_at_ms = 0;
    std::int64_t finished_at_ms = 0;
    platform::Clock::duration wait{};
    platform::Clock::duration duration{};
    GatewayTurn turn;
    std::vector<std::string> requests;
    std::vector<std::string> answers;
    std::optional<std::int64_t> response_bytes;
    // The display text of the operation's error (cut), when it failed.
    std::optional<std::string> error;
    // The display text (cut) of TallyPrime's refusal, when the call failed because TallyPrime
    // answered with one: classified "tally_error", never a time-out.
    std::optional<std::string> refusal;
    bool timed_out = false;
};

// Whether a failed call ran into its time-out: duration + 1 s reaches the time-out.
[[nodiscard]] bool call_timed_out(platform::Clock::duration duration, std::chrono::seconds timeout);

// Classifies the call and writes its log line and request-log entry.
void log_gateway_call(const GatewayClient& gateway, std::string_view call,
                      const GatewayCallRecord& record, GatewayRuntime& runtime);

namespace detail {

// Whether a failure is TallyPrime not being reached: a connection failure, or the capture
// relay's 502 saying it could not reach TallyPrime in the call's place.
[[nodiscard]] bool tally_unreachable(const tally_client::TallySdkError& error);

// Whether a call's outcome shows TallyPrime reachable: anything but an unreachable failure.
template <typename Result>
[[nodiscard]] bool reached_tally(const Result& result) {
    if (result.has_value()) {
        return true;
    }
    if constexpr (std::is_same_v<std::decay_t<decltype(result.error())>,
                                 tally_client::TallySdkError>) {
        return !tally_unreachable(result.error());
    } else {
        return true;
    }
}

[[nodiscard]] std::int64_t whole_milliseconds(platform::Clock::duration span);

// Arms the relay and builds the client that talks to it; nothing when capture is off.
struct RelayedClient {
    bool armed = false;
    std::optional<tally_client::TallyClient> client;
};
[[nodiscard]] RelayedClient prepare_relay(const GatewayClient& gateway, GatewayRuntime& runtime);
// Hands the current company the relayed client found back to the gateway's client, which
// keeps it for the body's later calls like any client keeps its company.
void keep_found_company(const GatewayClient& gateway, const RelayedClient& relayed);

void take_exchanges(GatewayCallRecord& record, GatewayRuntime& runtime);

// One gateway call around `operation`: waits for the turn, arms the relay when `capture`
// asks for it, times the call, gives the turn back (with the cool-down after a time-out)
// and logs it. `note_texts(record, result)` adds the texts a call without capture knows
// itself, before the call is classified. `timed_out`, when given, receives whether the call
// ran into its time-out.
template <typename Operation, typename NoteTexts>
auto run_gateway_call(const GatewayClient& gateway, std::string_view call, bool capture,
                      GatewayRuntime& runtime, Operation&& operation, NoteTexts&& note_texts,
                      bool* timed_out = nullptr)
    -> std::invoke_result_t<Operation, const tally_client::TallyClient&> {
    GatewayCallRecord record;
    record.queued_at_ms = runtime.wall_clock_ms();
    const auto queued = runtime.clock.now();

    GatewayTurnHold hold(runtime.queue);
    record.turn = hold.turn();
    auto relayed = capture ? prepare_relay(gateway, runtime) : RelayedClient{};

    record.started_at_ms = runtime.wall_clock_ms();
    const auto started = runtime.clock.now();
    record.wait = started - queued;
    auto result = operation(relayed.client ? *relayed.client : gateway.client);
    record.duration = runtime.clock.now() - started;
    keep_found_company(gateway, relayed);
    record.finished_at_ms = runtime.wall_clock_ms();
    if (relayed.armed) {
        take_exchanges(record, runtime);
    }
    note_texts(record, result);
    if (!result && result.error().kind == tally_client::TallySdkErrorKind::Refused) {
        record.refusal = error_text_for_log(result.error());
    } else if (!result) {
        record.timed_out = call_timed_out(record.duration, gateway.timeout);
        record.error = error_text_for_log(result.error());
    }
    if (record.timed_out) {
        hold.mark_timed_out();
    }
    if (timed_out != nullptr) {
        *timed_out = record.timed_out;
    }
    hold.release();
    if (runtime.reachability != nullptr) {
        runtime.reachability->report(gateway.operation, reached_tally(result));
    }
    log_gateway_call(gateway, call, record, runtime);
    return result;
}

}  // namespace detail

// Runs `operation` (a callable taking the client and returning std::expected<T,
// TallySdkError>) as one gateway call labelled `call`, its exchanges captured by the relay.
template <typename Operation>
auto run_tally_request(const GatewayClient& gateway, std::string_view call, Operation&& operation,
                       GatewayRuntime& runtime = process_gateway_runtime())
    -> std::invoke_result_t<Operation, const tally_client::TallyClient&> {
    return detail::run_gateway_call(gateway, call, true, runtime,
                                    std::forward<Operation>(operation),
                                    [](GatewayCallRecord&, const auto&) {});
}

// `run_tally_request` that also tells whether the call ran into its time-out, judged as the
// runner judges it for the logs.
template <typename Operation>
auto run_tally_request(const GatewayClient& gateway, std::string_view call, Operation&& operation,
                       GatewayRuntime& runtime, bool& timed_out)
    -> std::invoke_result_t<Operation, const tally_client::TallyClient&> {
    return detail::run_gateway_call(
        gateway, call, true, runtime, std::forward<Operation>(operation),
        [](GatewayCallRecord&, const auto&) {}, &timed_out);
}

// Sends an envelope the program wrote itself with the client's `import_xml`, as one gateway
// call labelled "post_xml": the same turn, timing, classification, log line and entry as
// `run_tally_request`, but no relay; the envelope is the call's one request and the
// answer text its one answer. The answer to an Export envelope is judged as the client's
// exports are (export_answer_refusal): a refusal is the Refused error, not a text to read as
// empty books. Import answers come back whatever they say; callers judge their counters.
[[nodiscard]] std::expected<std::string, tally_client::TallySdkError> run_raw_tally_request(
    const GatewayClient& gateway, std::string_view envelope,
    GatewayRuntime& runtime = process_gateway_runtime());

// `run_raw_tally_request` that hands back every answer as TallyPrime wrote it, a refused
// export included: for the raw XML tool, whose caller reads TallyPrime's words itself.
[[nodiscard]] std::expected<std::string, tally_client::TallySdkError> run_raw_tally_request_as_answered(
    const GatewayClient& gateway, std::string_view envelope,
    GatewayRuntime& runtime = process_gateway_runtime());

}  // namespace zorvane::tally
