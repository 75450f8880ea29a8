// The company commands: whether TallyPrime answers, which companies it has open, a
// company's details and its identity. Read-only; none touches TallyState's flags or cache.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::masters {

[[nodiscard]] lib::CommandReply tally_test_connection_command(lib::AppContext& context,
                                                              const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_list_companies_command(lib::AppContext& context,
                                                             const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_get_company_details_command(lib::AppContext& context,
                                                                  const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_get_company_identity_command(lib::AppContext& context,
                                                                   const lib::CommandCall& call);

}  // namespace zorvane::masters
