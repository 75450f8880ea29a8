// The two steps every blocking body of the masters takes to reach TallyPrime: build the
// gateway client for its operation label and time-out class, and run client operations
// through the request runner, each failure turned into its display text on the way up.
// Called on the command's own thread; blocks for the gateway turn and the call.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "src/tally/gateway_client.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"
#include "tally_client/client/tally_sdk_error.h"

namespace zorvane::masters {

// The gateway client for `connection`; the failure is the client construction's text.
[[nodiscard]] inline std::expected<tally::GatewayClient, std::string> open_gateway(
    const tally::TallyConnection& connection, std::chrono::seconds timeout,
    std::string operation) {
    return tally::tally_client_from_config(tally::tally_config_with_timeout(connection, timeout),
                                           std::move(operation));
}

// Runs `operation` as one gateway call labelled `call`; an error becomes its display text.
template <typename Operation>
[[nodiscard]] auto call_tally(const tally::GatewayClient& gateway, std::string_view call,
                              Operation&& operation, tally::GatewayRuntime& runtime)
    -> std::expected<
        typename std::invoke_result_t<Operation, const tally_client::TallyClient&>::value_type,
        std::string> {
    auto result = tally::run_tally_request(gateway, call, std::forward<Operation>(operation),
                                           runtime);
    if (!result) {
        return std::unexpected(tally_client::describe_tally_error(result.error()));
    }
    return std::move(*result);
}

}  // namespace zorvane::masters
