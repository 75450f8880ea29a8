// The TallyPrime connection commands: read the last status check, read and change host and
// port, read and change the selected company (none of these talk to TallyPrime), and the
// status check itself, which does.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_parts.h"

namespace zorvane::tally {

[[nodiscard]] command_kit::CommandReply tally_status_command(TallyState& tally,
                                                             const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_set_config_command(
    TallyParts parts, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_get_config_command(
    TallyState& tally, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_set_company_command(
    TallyState& tally, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_get_company_command(
    TallyState& tally, const command_kit::CommandCall& call);

// Pings TallyPrime once (10 s) and answers the status; never fails.
[[nodiscard]] command_kit::CommandReply tally_check_status_command(
    TallyParts parts, const command_kit::CommandCall& call);

// From now until `slot` is cleared, every call to TallyPrime but the status check moves the
// status: a connection failure to offline, any answer to online, each change announced
// with "tally-status-changed" as a check announces it. What `parts` refers to must outlive the
// listener.
void follow_tally_reachability(TallyParts parts, ReachabilitySlot& slot);

}  // namespace zorvane::tally
