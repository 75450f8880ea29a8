/*
 * Pings TallyPrime once and turns the outcome into the status to show and the notices to raise.
 * The check copies the connection, blocks on the ping, then records the result in the shared
 * TallyState, whose earlier value decides the notices.
 */
#include "src/tally/status_check.h"

#include "src/tally/gateway_client.h"
#include "tally_client/client/client_operations.h"

namespace zorvane::tally {

bool tally_check_status_blocking(const TallyConnection& connection, GatewayRuntime& runtime) {
    auto gateway = tally_client_from_config(
        tally_config_with_timeout(connection, status_check_timeout), std::string(status_check_operation));
    if (!gateway) {
        return false;
    }
    const auto pinged = run_tally_request(
        *gateway, "test_connection",
        [](const tally_client::TallyClient& client) { return tally_client::ping_tally(client); },
        runtime);
    return pinged.has_value() && *pinged;
}

StatusCheckOutcome record_tally_reachability(TallyState& state, bool reachable) {
    const auto previous = state.record_status_check(reachable);
    StatusCheckOutcome outcome;
    outcome.status = TallyStatusResult{reachable, state.connection().company, true};
    // The `checked` test lets a first result through even when it equals the stored `running`.
    outcome.announce = previous.running != reachable || !previous.checked;
    outcome.notify_lost = previous.running && !reachable;
    return outcome;
}

StatusCheckOutcome check_tally_status(TallyState& state, GatewayRuntime& runtime) {
    const auto connection = state.connection();
    bool running = false;
    try {
        running = tally_check_status_blocking(connection, runtime);
    } catch (...) {
        // A check that breaks down counts as TallyPrime not running.
        running = false;
    }
    auto outcome = record_tally_reachability(state, running);
    // Names the company of the connection that was pinged; the state's may have changed during the
    // blocking call.
    outcome.status.company = connection.company;
    return outcome;
}

}  // namespace zorvane::tally
