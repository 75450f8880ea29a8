/*
 * Sends raw envelopes through the gateway, points clients at the capture relay and logs how calls
 * ended. A GatewayCallRecord gathers one call's times, error and texts; the texts come from the
 * relay's exchanges or, for raw envelopes, from the envelope and its answer. log_gateway_call
 * reads the record last, so it must be complete by then. The company one client has found is
 * carried between the gateway's client and the relayed one. GatewayRuntime supplies the queue,
 * clocks, relay, logs and reachability slot, and process_gateway_runtime builds the one the
 * process shares.
 */
#include "src/tally/request_runner.h"

#include <nlohmann/json.hpp>

#include "src/tally/answer_texts.h"
#include "src/util/app_version.h"
#include "src/util/clock_time.h"
#include "src/util/random_id.h"
#include "src/util/text.h"
#include "tally_client/client/answer_refusal.h"
#include "tally_client/client/client_operations.h"

namespace zorvane::tally {
namespace {

struct Outcome {
    std::string_view name;
    std::optional<std::string> error;
};

// The first match wins: the call's own error, then an error found in an answer, then a refusal. An
// answer's error text is thus logged in preference to the refusal. The time-out flag matters only
// when the call has an error.
Outcome classify(const GatewayCallRecord& record) {
    if (record.error) {
        return {record.timed_out ? "timeout" : "failed", record.error};
    }
    for (const auto& answer : record.answers) {
        if (auto error = tally_answer_error(answer)) {
            return {"tally_error", std::move(error)};
        }
    }
    if (record.refusal) {
        return {"tally_error", record.refusal};
    }
    return {"ok", std::nullopt};
}

template <typename T>
nlohmann::json json_or_null(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

// The second of slack counts a call that ended just short of its limit as timed out: with a 10 s
// time-out, 9 s is one and 8.9 s is not.
bool call_timed_out(platform::Clock::duration duration, std::chrono::seconds timeout) {
    return duration + std::chrono::seconds(1) >= timeout;
}

namespace detail {

// Drops fractions of a millisecond and turns a negative span into 0, so the logs hold no negative
// times.
std::int64_t whole_milliseconds(platform::Clock::duration span) {
    return std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(span).count(), 0);
}

// Gives back a client that talks to the relay instead of TallyPrime, while the relay is told the
// real address and time-out. Without a relay the result is a default RelayedClient; with a relay
// but no usable client it is true with an empty client, so callers can tell the two apart.
RelayedClient prepare_relay(const GatewayClient& gateway, GatewayRuntime& runtime) {
    auto* relay = runtime.relay ? runtime.relay() : nullptr;
    if (relay == nullptr) {
        return {};
    }
    relay->arm(gateway.target,
               std::chrono::duration_cast<std::chrono::milliseconds>(gateway.timeout));
    // Works on a copy, so the gateway's own configuration keeps TallyPrime's address.
    auto config = gateway.config;
    config.host = "127.0.0.1";
    config.port = relay->port();
    config.relay_key = relay->key();
    auto client = tally_client::new_tally_client(std::move(config));
    if (!client) {
        return {true, std::nullopt};
    }
    // The company the gateway's client already found serves the relayed one too, so a body
    // making several calls asks TallyPrime for its current company once, not per call.
    if (auto company = gateway.client.cached_company()) {
        client->store_company(std::move(*company));
    }
    return {true, std::move(*client)};
}

// The way back from prepare_relay: a company the relayed client found is stored in the gateway's
// client for later calls. A company already stored there is kept.
void keep_found_company(const GatewayClient& gateway, const RelayedClient& relayed) {
    if (!relayed.client || gateway.client.cached_company()) {
        return;
    }
    if (auto company = relayed.client->cached_company()) {
        gateway.client.store_company(std::move(*company));
    }
}

// Moves the relay's captured texts into the record. Requests and answers are appended in pairs, so
// their order matches that of the exchanges.
void take_exchanges(GatewayCallRecord& record, GatewayRuntime& runtime) {
    auto* relay = runtime.relay ? runtime.relay() : nullptr;
    if (relay == nullptr) {
        return;
    }
    auto exchanges = relay->take_exchanges();
    // Leaves response_bytes unset, so the logs show null rather than 0 when nothing was captured.
    if (exchanges.empty()) {
        return;
    }
    std::int64_t bytes = 0;
    for (auto& exchange : exchanges) {
        record.requests.push_back(std::move(exchange.request_text));
        record.answers.push_back(std::move(exchange.answer_text));
        bytes += static_cast<std::int64_t>(exchange.answer_bytes);
    }
    record.response_bytes = bytes;
}

}  // namespace detail

// Writes a short line to the app log and, when a request log is installed, a full entry with the
// request and answer texts.
void log_gateway_call(const GatewayClient& gateway, std::string_view call,
                      const GatewayCallRecord& record, GatewayRuntime& runtime) {
    const auto outcome = classify(record);
    std::optional<std::string> request_kind;
    std::optional<std::string> request_company;
    std::optional<std::string> request_xml;
    if (!record.requests.empty()) {
        // Kind and company come from the first request alone, even when the call made several; the
        // logged XML joins them all.
        request_kind = request_kind_of(record.requests.front());
        request_company = xml_tag_text(record.requests.front(), "SVCURRENTCOMPANY");
        request_xml = util::joined(record.requests, request_separator);
    }
    const auto wait_ms = detail::whole_milliseconds(record.wait);
    const auto duration_ms = detail::whole_milliseconds(record.duration);

    const nlohmann::json data{
        {"ahead", record.turn.ahead},
        {"company", json_or_null(gateway.company)},
        {"durationMs", duration_ms},
        {"error", json_or_null(outcome.error)},
        {"kind", json_or_null(request_kind)},
        {"outcome", outcome.name},
        {"responseBytes", json_or_null(record.response_bytes)},
        {"waitMs", wait_ms},
    };
    runtime.log.append(applog::app_log_file, outcome.name == "ok" ? "info" : "warn", "tally",
                       gateway.operation + " " + std::string(call), data);

    // Returns before the entry is built, which spares generating an id and copying the texts when
    // nobody takes them.
    if (!runtime.request_log.installed()) {
        return;
    }
    TallyRequestLogEntry entry;
    entry.id = util::new_uuid_v4();
    entry.operation = gateway.operation;
    entry.call = std::string(call);
    // The configured company goes first; the one named in the request fills in only when none is
    // configured.
    entry.company = gateway.company ? gateway.company : request_company;
    entry.target = gateway.target;
    entry.request_kind = std::move(request_kind);
    entry.request_xml = std::move(request_xml);
    entry.outcome = std::string(outcome.name);
    entry.error = outcome.error;
    entry.response_bytes = record.response_bytes;
    if (!record.answers.empty()) {
        // Holds the joined answers whole; nothing is shortened at this point.
        entry.response_excerpt = util::joined(record.answers, answer_separator);
    }
    entry.ahead = record.turn.ahead;
    entry.queued_at_ms = std::max<std::int64_t>(record.queued_at_ms, 0);
    entry.started_at_ms = std::max<std::int64_t>(record.started_at_ms, 0);
    entry.finished_at_ms = std::max<std::int64_t>(record.finished_at_ms, 0);
    entry.wait_ms = wait_ms;
    entry.duration_ms = duration_ms;
    entry.timeout_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(gateway.timeout).count();
    entry.cooldown_ms = detail::whole_milliseconds(record.turn.cooldown_waited);
    entry.app_version = std::string(util::app_version());
    runtime.request_log.send(std::move(entry));
}

namespace {

std::expected<std::string, tally_client::TallySdkError> post_raw_envelope(
    const GatewayClient& gateway, std::string_view envelope, bool judge_exports,
    GatewayRuntime& runtime) {
    // Only export requests are judged, and only when the caller asks for it; other envelopes
    // return their answer as it came.
    const bool judged = judge_exports && tally_client::is_export_request(envelope);
    // The answer of a refused export, kept for the logs while the caller gets the refusal.
    std::optional<std::string> refused_answer;
    const auto post = [&](const tally_client::TallyClient& client)
        -> std::expected<std::string, tally_client::TallySdkError> {
        auto answer = tally_client::import_xml(client, std::string(envelope));
        if (answer && judged) {
            if (auto refusal = tally_client::export_answer_refusal(*answer)) {
                // The answer is moved out before the refusal replaces it as the result. note_texts
                // reads it from here, so it has to run after post.
                refused_answer = std::move(*answer);
                return std::unexpected(std::move(*refusal));
            }
        }
        return answer;
    };
    const auto note_texts = [&](GatewayCallRecord& record, const auto& result) {
        record.requests.emplace_back(envelope);
        // Picks the returned answer, else the refused one. When the call failed without an answer
        // there is neither, and only the request is recorded.
        const std::string* answer = result ? &*result : refused_answer ? &*refused_answer : nullptr;
        if (answer != nullptr) {
            record.answers.push_back(*answer);
            record.response_bytes = static_cast<std::int64_t>(answer->size());
        }
    };
    return detail::run_gateway_call(gateway, "post_xml", false, runtime, post, note_texts);
}

}  // namespace

// A refused export comes back as an error, not as answer text.
std::expected<std::string, tally_client::TallySdkError> run_raw_tally_request(
    const GatewayClient& gateway, std::string_view envelope, GatewayRuntime& runtime) {
    return post_raw_envelope(gateway, envelope, true, runtime);
}

// Leaves judging to the caller: the answer to a refused export comes back as ordinary text.
std::expected<std::string, tally_client::TallySdkError> run_raw_tally_request_as_answered(
    const GatewayClient& gateway, std::string_view envelope, GatewayRuntime& runtime) {
    return post_raw_envelope(gateway, envelope, false, runtime);
}

namespace detail {

// A failed connection counts, and so does a 502 whose text after the ten characters of "HTTP 502:
// " begins with the relay's failure prefix. A 502 with other text does not, since something at the
// address did answer.
bool tally_unreachable(const tally_client::TallySdkError& error) {
    using tally_client::TallySdkErrorKind;
    return error.kind == TallySdkErrorKind::Connection ||
           (error.kind == TallySdkErrorKind::Http && error.message.starts_with("HTTP 502: ") &&
            std::string_view(error.message).substr(10).starts_with(relay_failure_prefix));
}

}  // namespace detail

void ReachabilitySlot::install(Listener listener) {
    std::lock_guard guard(lock_);
    listener_ = std::move(listener);
}

void ReachabilitySlot::clear() { install(nullptr); }

// The listener runs with the lock held, so a clear from another thread returns only after a
// running listener has finished. Listeners should be short, because other reports wait meanwhile.
void ReachabilitySlot::report(std::string_view operation, bool reachable) const {
    std::lock_guard guard(lock_);
    if (listener_) {
        listener_(operation, reachable);
    }
}

ReachabilitySlot& process_reachability() {
    static ReachabilitySlot slot;
    return slot;
}

GatewayRuntime& process_gateway_runtime() {
    // The values follow the order of GatewayRuntime's fields. Relay and wall clock are passed as
    // functions, so each use asks for the relay present at that moment.
    static GatewayRuntime runtime{
        gateway_queue(),           platform::steady_clock(), [] { return process_capture_relay(); },
        applog::process_app_log(), request_log_sender(),     [] { return util::wall_clock_ms(); },
        &process_reachability(),
    };
    return runtime;
}

}  // namespace zorvane::tally
