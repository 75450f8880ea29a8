// The company commands: whether TallyPrime answers, which companies it has open, a
// company's details and its identity. Read-only; none touches TallyState's flags or cache.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

[[nodiscard]] command_kit::CommandReply tally_test_connection_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_list_companies_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_get_company_details_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_get_company_identity_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);

}  // namespace zorvane::masters
