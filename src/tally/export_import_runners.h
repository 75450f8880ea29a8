// Sending the envelopes the program composes itself (inline-collection exports, Import
// Data around its own XML) through the gateway: the raw post, with the export and import
// time-outs and operation labels. A successful return means only that TallyPrime
// answered; callers judge the answer (import_succeeded, or by reading it).
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::tally {

// Sends the request unchanged under the operation label with the given time-out. The failure
// is the client construction's text or the client error's display text.
[[nodiscard]] std::expected<std::string, std::string> run_raw_request(
    const TallyConnection& connection, std::string_view request, std::chrono::seconds timeout,
    std::string operation, GatewayRuntime& runtime = process_gateway_runtime());

// 120 s, operation "export". The failure is the client error's display text.
[[nodiscard]] std::expected<std::string, std::string> run_export_request(
    const TallyConnection& connection, std::string_view request,
    GatewayRuntime& runtime = process_gateway_runtime());

// 30 s, operation "import".
[[nodiscard]] std::expected<std::string, std::string> run_import_request(
    const TallyConnection& connection, std::string_view request,
    GatewayRuntime& runtime = process_gateway_runtime());

}  // namespace zorvane::tally
