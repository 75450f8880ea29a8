// The ledgers a purchase needs, asked of TallyPrime by name: which of a list of ledgers and
// groups exist (a ledger's parent, tax type and bill-wise flag; a group's parent), the
// master text of a new supplier ledger, and the switch of a ledger's bill-wise setting with
// its read-back.
//
// Every call acts on the connection it is handed (the company of the payable or undo it
// serves, never the company last selected), keeps nothing between calls, and sends its
// requests through the export (120 s) and import (30 s) runners, one after the other.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/masters/master_lookups.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::payables {

// One ledger as TallyPrime answered it, and the ledgers and groups found: the same records
// the whole-company lookup answers, so the undo can hand a ledger of either to
// `set_ledger_billwise`.
using LedgerRecord = masters::LedgerInfo;
using LedgerIndex = masters::MasterLookup;

// `$Name STARTING WITH "..."` terms joined by " OR ", one per distinct name in its comparison
// form with its double quotes removed, in the order given; nothing when no name is left.
[[nodiscard]] std::optional<std::string> join_or_conditions(const std::vector<std::string>& names);

// The "EntryLedgers" collection (Name, Parent, IsBillWiseOn, TaxType) filtered on the ledger
// names, then the "EntryGroups" collection (Name, Parent) filtered on the group names. An
// empty list asks nothing; a failed ledger request ends the lookup before the groups. A
// prefix filter also brings ledgers that merely begin with a name ("rent" brings Rent
// Deposit): callers pick theirs with `tally::find_by_normalized_name`.
[[nodiscard]] std::expected<LedgerIndex, std::string> find_ledgers_by_name(
    const tally::TallyConnection& connection, std::string_view company,
    const std::vector<std::string>& ledger_names, const std::vector<std::string>& group_names,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The body of a new supplier ledger: under Sundry Creditors, bill-wise, with its mailing
// state and GST registration (Regular with a GSTIN, else Unregistered/Consumer). Blank GSTIN
// and state count as not given; every value is escaped.
[[nodiscard]] std::string supplier_ledger_xml(std::string_view name,
                                              std::optional<std::string_view> gstin,
                                              std::optional<std::string_view> state);

// Alters the ledger's bill-wise setting ("Could not change bill-wise on {name}: ..." when
// TallyPrime refuses) and reads the ledger back; a read-back that still shows the old
// setting fails with "Tally accepted the change but {name} still shows bill-wise {on|off}".
// The ledger keeps its parent: an empty parent is not written, as an empty PARENT could move
// the ledger to Primary.
[[nodiscard]] std::expected<void, std::string> set_ledger_billwise(
    const tally::TallyConnection& connection, std::string_view company, const LedgerRecord& ledger,
    bool wanted, tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::payables
