// Whether TallyPrime is reachable, checked only when the user interface asks: one ping
// through the gateway with the status check's 10 s time-out. The result is recorded in
// TallyState; a change (or the first check) is announced with "tally-status-changed", and
// losing a TallyPrime that was reachable raises a desktop notification. Every other call to
// TallyPrime moves the same status by its outcome (`record_tally_reachability`).
#pragma once

#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::tally {

inline constexpr std::string_view tally_status_changed_event = "tally-status-changed";
// The operation label of the status check's own ping.
inline constexpr std::string_view status_check_operation = "tally_check_status";
inline constexpr std::string_view lost_tally_notification_title = "Zorvane";
inline constexpr std::string_view lost_tally_notification_body = "TallyPrime is not reachable";

// True exactly when the ping through the gateway succeeded; every failure is false.
[[nodiscard]] bool tally_check_status_blocking(const TallyConnection& connection,
                                               GatewayRuntime& runtime = process_gateway_runtime());

struct StatusCheckOutcome {
    TallyStatusResult status;
    // The first check since start, or `running` changed.
    bool announce = false;
    // TallyPrime was reachable and is not any more.
    bool notify_lost = false;
};

// Records what a call found (TallyPrime reachable or not) and decides what to announce.
[[nodiscard]] StatusCheckOutcome record_tally_reachability(TallyState& state, bool reachable);

// Runs the check on `state` and decides what to announce.
[[nodiscard]] StatusCheckOutcome check_tally_status(
    TallyState& state, GatewayRuntime& runtime = process_gateway_runtime());

}  // namespace zorvane::tally
