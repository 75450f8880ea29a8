// The GST details that lie above a ledger's place in the group tree, for proposing the
// details of a new or changed ledger: the company's own, and those set on a group and on each
// ancestor that has any, nearest first, side by side (nothing is merged). One or two exports
// (120 s, "export"); runs on the command's thread with its own connection copy.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "records/masters_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

using records::GroupGstDefaults;
using records::GstDefaultsResult;

// The Object export of a company with its GST details.
[[nodiscard]] std::string company_object_request(std::string_view company);

// The groups from `group` (trimmed, ASCII case aside) upwards, at most sixteen looked at,
// that carry GST details, read from a "LedgerGstGroups" answer. The walk ends at a group
// that is not there, one without a parent, and TallyPrime's top ("&#4; Primary").
[[nodiscard]] std::vector<GroupGstDefaults> read_group_chain_gst(std::string_view groups_answer,
                                                                 std::string_view group);

// The company's GST details and, when a group is given and not blank, the chain's. A failed
// second request loses the company's details too.
[[nodiscard]] std::expected<GstDefaultsResult, std::string> read_group_gst_defaults(
    const tally::TallyConnection& connection, std::string_view company,
    const std::optional<std::string>& group,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::masters
