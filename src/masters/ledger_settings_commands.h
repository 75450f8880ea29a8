// The reading commands of a ledger's GST settings: one ledger's group and GST details, and
// the GST details a group and the company would give a new ledger. Neither consults the
// status check: each tries TallyPrime whatever the last check found.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::masters {

[[nodiscard]] lib::CommandReply tally_ledger_settings_command(lib::AppContext& context,
                                                              const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_gst_defaults_command(lib::AppContext& context,
                                                           const lib::CommandCall& call);

}  // namespace zorvane::masters
