/*
 * Sends a finished request text and returns the answer text. The export and import functions only
 * choose a time-out and a label; `run_raw_request` turns the connection into a configuration, that
 * into a client, and posts the request through the given runtime. Failures of either stage come
 * back as plain text, so a caller cannot tell them apart by type.
 */
#include "src/tally/export_import_runners.h"

#include "src/tally/gateway_client.h"

namespace zorvane::tally {

std::expected<std::string, std::string> run_raw_request(const TallyConnection& connection,
                                                        std::string_view request,
                                                        std::chrono::seconds timeout,
                                                        std::string operation,
                                                        GatewayRuntime& runtime) {
    auto gateway = tally_client_from_config(tally_config_with_timeout(connection, timeout),
                                            std::move(operation));
    // This error is already display text and is passed on as it is; the one from the request below
    // must first be described. Nothing has been sent at this point.
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    auto answer = run_raw_tally_request(*gateway, request, runtime);
    if (!answer) {
        return std::unexpected(tally_client::describe_tally_error(answer.error()));
    }
    return std::move(*answer);
}

std::expected<std::string, std::string> run_export_request(const TallyConnection& connection,
                                                           std::string_view request,
                                                           GatewayRuntime& runtime) {
    return run_raw_request(connection, request, report_timeout, "export", runtime);
}

std::expected<std::string, std::string> run_import_request(const TallyConnection& connection,
                                                           std::string_view request,
                                                           GatewayRuntime& runtime) {
    return run_raw_request(connection, request, master_timeout, "import", runtime);
}

}  // namespace zorvane::tally
