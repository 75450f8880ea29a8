// What a company already has in TallyPrime, read whenever the ledger, posting and payables
// code must know it, and the two writes of a ledger master: every ledger (parent, bill-wise
// flag, tax type) and every group in one lookup record, the open bills of one party ledger,
// the LEDGER element that creates or alters a ledger, and the import that sends master XML
// and judges TallyPrime's answer.
//
// Each call runs on the command's thread with its own connection copy and keeps nothing
// between calls; every TallyPrime call goes through the export (120 s, "export") or import
// (30 s, "import") runner and so through the gateway queue.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "records/masters_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

using records::LedgerBill;

struct LedgerInfo {
    // The NAME attribute with every reference decoded (named entities and numeric ones).
    std::string name;
    // Empty when TallyPrime gives none or its "not set" mark ("&#4; Primary").
    std::string parent;
    std::string tax_type;
    bool is_bill_wise_on = false;

    friend bool operator==(const LedgerInfo&, const LedgerInfo&) = default;
};

struct MasterLookup {
    std::vector<LedgerInfo> ledgers;
    // A group's name in full Unicode lower case to its parent as TallyPrime wrote it; only
    // groups with a parent ("&#4; Primary" is none). A later group of the same key replaces an earlier one.
    std::unordered_map<std::string, std::string> group_parents;
    // Every group's name in full Unicode lower case.
    std::unordered_set<std::string> group_names;
};

// The groups of a Group collection answer: parents and names as MasterLookup keeps them.
struct GroupMasters {
    std::unordered_map<std::string, std::string> parents;
    std::unordered_set<std::string> names;
};
[[nodiscard]] GroupMasters read_group_masters(std::string_view answer);

// The ledgers of a "PayableLedgers" answer, in the answer's order.
[[nodiscard]] std::vector<LedgerInfo> read_ledger_infos(std::string_view answer);

// A ledger name with the amount that travels with it.
struct LedgerLine {
    std::string ledger;
    double amount = 0.0;

    friend bool operator==(const LedgerLine&, const LedgerLine&) = default;
};

// One line per line, in order, each named as TallyPrime spells the ledger when one matches
// its normalised name (case, white space and control marks aside), else as given; amounts
// unchanged.
[[nodiscard]] std::vector<LedgerLine> collect_resolved_names(const std::vector<LedgerLine>& lines,
                                                             const std::vector<LedgerInfo>& ledgers);

// The ledgers of the "PayableLedgers" collection of `company` (may be empty).
[[nodiscard]] std::expected<std::vector<LedgerInfo>, std::string> fetch_ledger_infos(
    const tally::TallyConnection& connection, std::string_view company,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// `fetch_ledger_infos`, then the "PayableGroups" collection of `company`; the groups are not
// asked for when the ledgers fail.
[[nodiscard]] std::expected<MasterLookup, std::string> fetch_ledgers_and_groups(
    const tally::TallyConnection& connection, std::string_view company,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// One BILL element of a Bills answer as TallyPrime writes it.
struct BillElement {
    // The NAME attribute, else the NAME element.
    std::string name;
    // The BILLDATE text; empty when absent.
    std::string date;
    // CLOSINGBALANCE, negative on the debit side; none when missing or unreadable.
    std::optional<double> closing;
};

// None for a bill without a name.
[[nodiscard]] std::optional<BillElement> read_bill_element(std::string_view element);

// The bills of a "PayableBills" answer, sorted by date text and then by name (bytes, stable).
[[nodiscard]] std::vector<LedgerBill> read_open_bills(std::string_view answer);

// The bills of one party ledger: the "PayableBills" collection filtered on the ledger's name
// (its double quotes removed).
[[nodiscard]] std::expected<std::vector<LedgerBill>, std::string> fetch_open_bills(
    const tally::TallyConnection& connection, std::string_view company,
    std::string_view party_ledger, tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// `<LEDGER NAME="{name}" ACTION="{action}"><NAME.LIST><NAME>{name}</NAME></NAME.LIST>{body}</LEDGER>`,
// the name escaped in both places. The action is one of the constants "Create" and "Alter";
// the body comes from builders that escape every value they put in, so neither is escaped.
[[nodiscard]] std::string ledger_master_xml(std::string_view name, std::string_view action,
                                            std::string_view body);

// Whether an "All Masters" import answer shows the masters taken: `import_succeeded` and at
// least one master created or altered. Otherwise the rejection text, led by `label`.
[[nodiscard]] std::expected<void, std::string> judge_master_import(std::string_view answer,
                                                                   std::string_view label);

// Sends master XML (one or more complete master elements) in an "All Masters" import for
// `company`: TallyPrime's answer, not yet judged.
[[nodiscard]] std::expected<std::string, std::string> send_master_import(
    const tally::TallyConnection& connection, std::string_view company,
    std::string_view master_xml, tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// Whether an import answer counts at least one master created or altered: TallyPrime has
// changed its masters, whatever else the answer says.
[[nodiscard]] bool masters_taken(std::string_view answer);

// `send_master_import` and `judge_master_import`.
[[nodiscard]] std::expected<void, std::string> import_masters(
    const tally::TallyConnection& connection, std::string_view company,
    std::string_view master_xml, std::string_view label,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::masters
