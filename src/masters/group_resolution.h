// Group names as people and the assistant give them ("expenses", "creditors", a name in any
// letter case, part of a name) turned into the company's exact group names, and those into
// the ledgers filed under them. The messages are worded for the assistant, which relays
// them. Works on the group records of the group tree (or a list the caller was handed) and
// on ledger records; pure functions; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "records/masters_records.h"

namespace zorvane::masters {

using records::GroupDto;
using records::LedgerDto;

// A non-empty list of group names for one loose name: an alias's groups (in the company's
// spelling where it has them), else the group of that name (ASCII case aside), else the one
// group whose name contains the name or is contained in it. Fails with "group name is
// required", "No group matches '...'" or "Group name '...' is ambiguous. ..." .
[[nodiscard]] std::expected<std::vector<std::string>, std::string> resolve_group_name(
    const std::vector<GroupDto>& groups, std::string_view name);

// The union of the names' resolutions in order, without repeats (ASCII case aside; the first
// form stays); the first failure ends the call.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> resolve_group_names(
    const std::vector<GroupDto>& groups, const std::vector<std::string>& names);

// The names of the ledgers filed under the groups (and, with `include_sub_groups`, under
// every group below them), group by group, each group's ledgers sorted by ASCII-lower-cased
// name; a ledger is listed once, where its first group put it. Fails with "group name is
// required" for a blank group name, and with the cycle message when the walk down loops.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> ledgers_under_groups(
    const std::vector<GroupDto>& groups, const std::vector<LedgerDto>& ledgers,
    const std::vector<std::string>& group_names, bool include_sub_groups);

}  // namespace zorvane::masters
