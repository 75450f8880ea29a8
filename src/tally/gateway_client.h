// What a TallyPrime command prepares once and hands to every gateway call it makes: a
// client that makes exactly one HTTP attempt per request (the gateway queue, not the
// client, decides when TallyPrime is tried again), the operation label the calls are
// logged under, TallyPrime's address, the company for the request log and the time-out
// that tells "timeout" from "failed". Read-only once built; owned by the command's
// blocking body.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "src/tally/tally_state.h"
#include "tally_client/client/tally_client.h"
#include "tally_client/client/tally_client_config.h"

namespace zorvane::tally {

struct GatewayClient {
    tally_client::TallyClient client;
    tally_client::TallyClientConfig config;
    std::string operation;
    // TallyPrime's address: the host as configured, ":" and the port ("localhost:9000").
    std::string target;
    // The configured company, untrimmed, when it holds more than white space.
    std::optional<std::string> company;
    std::chrono::seconds timeout;
};

// Time-out classes of gateway calls.
inline constexpr std::chrono::seconds status_check_timeout{10};
inline constexpr std::chrono::seconds master_timeout{30};
inline constexpr std::chrono::seconds report_timeout{120};

// A client configuration for the connection with the given time-out and the client's
// default retry count, account and password (none).
[[nodiscard]] tally_client::TallyClientConfig tally_config_with_timeout(
    const TallyConnection& connection, std::chrono::seconds timeout);

// Builds the gateway client; the failure is the client error's display text.
[[nodiscard]] std::expected<GatewayClient, std::string> tally_client_from_config(
    tally_client::TallyClientConfig config, std::string operation,
    tally_client::RetryPause pause = {});

}  // namespace zorvane::tally
