// The commands of a ledger's group and GST settings: reading one ledger's, reading the GST
// details a group and the company would give a new ledger, checking a planned save and
// saving. None consults the status check: each tries TallyPrime whatever the last check
// found. The save empties the group cache once TallyPrime has taken its import.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

[[nodiscard]] command_kit::CommandReply tally_ledger_settings_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_gst_defaults_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);
// Answers the problems a save would meet as a list of texts, also those found before
// TallyPrime is read ("name is required.", a refused GST field).
[[nodiscard]] command_kit::CommandReply tally_check_ledger_save_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_save_ledger_command(
    tally::TallyState& tally, const command_kit::CommandCall& call);

}  // namespace zorvane::masters
