// Reading a company's groups and ledgers for the group tree and the ledger lists, the group
// reader `fetch_groups` behind the group cache, and the TDS lookup of a ledger.
//
// `fetch_groups` and `fetch_ledgers` take TallyState (for the gate, the connection and the
// cache) and then do their TallyPrime work on the calling thread with a connection copy;
// the blocking bodies never touch TallyState. Every TallyPrime call passes the gateway queue.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/masters_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_names.h"
#include "src/tally/tally_state.h"
#include "tally_client/client/tally_group.h"

namespace zorvane::masters {

using records::GroupDto;
using records::LedgerDto;
using records::LedgerTdsInfo;

struct GroupsAndLedgers {
    std::vector<tally_client::TallyGroup> groups;
    std::vector<tally_client::TallyLedger> ledgers;
};

// The groups, then the ledgers of the connection's company (30 s, operation "fetch_groups");
// the ledgers are not read when the groups fail.
[[nodiscard]] std::expected<GroupsAndLedgers, std::string> fetch_groups_blocking(
    const tally::TallyConnection& connection,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The ledgers of the connection's company in TallyPrime's order (30 s), under the operation
// label of the caller: "fetch_ledgers" for the group-based commands, "tally_get_ledgers"
// for the ledger list.
[[nodiscard]] std::expected<std::vector<LedgerDto>, std::string> fetch_ledgers_blocking(
    const tally::TallyConnection& connection, std::string operation = "fetch_ledgers",
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The group tree of the company the gate resolves: from the group cache when it holds that
// company's groups (at most 300 s old), else read from TallyPrime, built and stored. A store
// is skipped when the cache was emptied while the groups were being read.
[[nodiscard]] std::expected<std::vector<GroupDto>, std::string> fetch_groups(
    tally::TallyState& state, const std::optional<std::string>& company,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The ledgers of the company argument (or the selected one): no gate, no cache.
[[nodiscard]] std::expected<std::vector<LedgerDto>, std::string> fetch_ledgers(
    const tally::TallyState& state, const std::optional<std::string>& company,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// A group's name (full Unicode lower case) to its parent as TallyPrime wrote it, from a
// Group collection answer; elements lacking a NAME attribute or a PARENT are left out, and
// a later group of the same lower-cased name replaces an earlier one.
[[nodiscard]] tally::GroupParentMap read_group_parent_map(std::string_view answer);

// Whether TDS applies, by the ledger element's ISTDSAPPLICABLE (TDSAPPLICABLE only when that
// is missing or blank) being "yes" in any ASCII case.
[[nodiscard]] bool read_tds_applicable(std::string_view ledger_element);

// The element's TDSRATE, else its RATE, when it reads as a number above 0.
[[nodiscard]] std::optional<double> read_tds_rate(std::string_view ledger_element);

// TDS information of `ledger` and the company's TDS duty ledgers from the answers of the
// "TdsLedgers" and "TdsGroups" collections.
[[nodiscard]] LedgerTdsInfo read_ledger_tds_info(std::string_view ledgers_answer,
                                                 std::string_view groups_answer,
                                                 std::string_view ledger);

// The two collections for `company` (both arguments already trimmed), 120 s each; the
// groups are not asked for when the ledgers fail.
[[nodiscard]] std::expected<LedgerTdsInfo, std::string> tally_ledger_tds_info_blocking(
    const tally::TallyConnection& connection, std::string_view company, std::string_view ledger,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::masters
