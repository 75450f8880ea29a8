// The two checks in front of a ledger save: the GST details as the caller sent them, turned
// into TallyPrime's canonical values or refused with one message naming the offending key
// ("gst.rate"), and the save plan, which holds the request against the company's ledgers and
// groups and lists every problem (a new ledger without a group, a group that does not exist,
// nothing to change, GST details on a ledger outside the groups that may carry them).
//
// The messages are worded for the assistant, which relays them or acts on them. Validation
// and the plan are pure; `tally_check_ledger_save_blocking` reads the ledgers and groups
// (two exports) on the command's thread with its own connection copy.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/masters_records.h"
#include "src/masters/master_lookups.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

using records::CessInput;
using records::LedgerGstInput;

// A cess row as TallyPrime takes it: "Based on Value" with a rate, or "Not Applicable".
struct ValidatedCess {
    std::string valuation;
    std::optional<double> rate;

    friend bool operator==(const ValidatedCess&, const ValidatedCess&) = default;
};

// GST details in TallyPrime's canonical spelling. Rates are in percent, rounded to three
// decimals; rate and both cess rows are present exactly when the taxability is "Taxable".
struct ValidatedGst {
    std::string applicable_from;
    std::string type_of_supply;
    std::string taxability;
    std::optional<std::string> hsn_sac;
    std::optional<std::string> description;
    std::optional<double> rate;
    std::optional<ValidatedCess> cess;
    std::optional<ValidatedCess> state_cess;
    bool reverse_charge = false;

    friend bool operator==(const ValidatedGst&, const ValidatedGst&) = default;
};

// The groups under which a ledger may carry GST details, in the order they are tried.
inline constexpr std::string_view gst_eligible_groups[] = {
    "Indirect Expenses", "Direct Expenses",   "Purchase Accounts", "Sales Accounts",
    "Direct Incomes",    "Indirect Incomes",  "Fixed Assets"};

// Multiplied by 1000, rounded to the nearest whole number with halves away from zero,
// divided by 1000: 0.0625 gives 0.063, 12.3456 gives 12.346.
[[nodiscard]] double round_to_thousandths(double value);

// A valuation type's letters and digits in Unicode lower case: "Based-on-Value",
// "BASED ON VALUE" and "basedonvalue" are one valuation, and so are "Not Applicable" and
// TallyPrime's "&#4; Not Applicable".
[[nodiscard]] std::string gst_valuation_key(std::string_view valuation);

// The first failing check ends validation with its message.
[[nodiscard]] std::expected<ValidatedGst, std::string> validate_ledger_gst(
    const LedgerGstInput& gst);

// `path` is "gst.cess" or "gst.stateCess"; the valuation is compared by its key.
[[nodiscard]] std::expected<ValidatedCess, std::string> validate_cess_input(
    const CessInput& cess, std::string_view path);

// Whether `group` is one of the GST-eligible groups (ASCII case aside) or lies under one
// within fifteen levels.
[[nodiscard]] bool is_gst_eligible_parent(const MasterLookup& lookup, std::string_view group);

// Every problem that stands in the way of the save, in the order found; empty when it may go
// ahead. `name` is the trimmed name of the request, `parent` the trimmed parent or none.
[[nodiscard]] std::vector<std::string> plan_ledger_save(const MasterLookup& lookup,
                                                        std::string_view name,
                                                        const std::optional<std::string>& parent,
                                                        const std::optional<ValidatedGst>& gst);

// The plan against the company's ledgers and groups as TallyPrime has them now.
[[nodiscard]] std::expected<std::vector<std::string>, std::string>
tally_check_ledger_save_blocking(const tally::TallyConnection& connection,
                                 std::string_view company, std::string_view name,
                                 const std::optional<std::string>& parent,
                                 const std::optional<ValidatedGst>& gst,
                                 tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::masters
