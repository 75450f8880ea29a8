// The company commands: whether TallyPrime answers, which companies it has open, a
// company's details and its identity. Read-only; none touches TallyState's flags or cache.
#pragma once

#include "src/app/app_context.h"
#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"

namespace zorvane::masters {

[[nodiscard]] command_kit::CommandReply tally_test_connection_command(app::AppContext& context,
                                                              const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_list_companies_command(app::AppContext& context,
                                                             const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_get_company_details_command(app::AppContext& context,
                                                                  const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_get_company_identity_command(app::AppContext& context,
                                                                   const command_kit::CommandCall& call);

}  // namespace zorvane::masters
