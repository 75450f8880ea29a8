// The group tree: TallyPrime's flat group and ledger lists turned into the group records the
// user interface and the assistant work with (each group's trimmed parent, whether it is a
// primary group, the nature of the primary group above it, its direct ledgers), sorted by
// name. Pure functions; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/masters_records.h"
#include "tally_client/client/tally_group.h"

namespace zorvane::masters {

using records::GroupDto;

// The nature of one of TallyPrime's fifteen primary groups, the name compared after
// trimming and ASCII lower-casing ("expense", "income", "asset", "liability"); none for
// any other name.
[[nodiscard]] std::optional<std::string_view> primary_group_nature(std::string_view group);

// One record per group, sorted by ASCII-lower-cased name (stable). A parent that trims to
// nothing, names the group itself, or is TallyPrime's own top ("&#4; Primary") makes a
// primary group. A parent chain that runs into itself fails the whole build with
// "Cyclic group relationship detected near '{name}'", naming the first group (in
// TallyPrime's order) whose walk met a name twice.
[[nodiscard]] std::expected<std::vector<GroupDto>, std::string> build_group_tree(
    std::vector<tally_client::TallyGroup> groups,
    const std::vector<tally_client::TallyLedger>& ledgers);

}  // namespace zorvane::masters
