// TallyGroupMaster: a new group as a caller asks for it, its checks and its MasterMap, which
// the group Import Data request turns into a GROUP element. Texts go to TallyPrime as given
// (no trimming, no change of case). Plain value; pure functions; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tally_client/client/request_writer.h"
#include "tally_client/client/tally_sdk_error.h"

namespace zorvane::tally_client {

struct TallyGroupMaster {
    std::string name;
    std::optional<std::string> parent;
    // "Liabilities", "Assets", "Expenses" or "Income" set the four nature flags; any other
    // text sets nothing.
    std::optional<std::string> group_type;
    std::optional<std::vector<std::string>> alias;
    std::optional<std::string> basic_group_is_calculable;
    std::optional<std::string> is_addable;  // "Yes" or "No"
    std::optional<std::string> is_sub_ledger;
    std::optional<std::string> addl_alloc_type;
    std::optional<std::string> as_original;
    std::optional<std::string> affects_gross_profit;
    std::optional<std::string> hsn_applicable_from;  // YYYYMMDD
    std::optional<std::string> hsn_source;
    std::optional<std::string> hsn_code;
    std::optional<std::string> hsn_description;
    std::optional<std::string> hsn_classification_name;
    std::optional<std::string> gst_applicable_from;  // YYYYMMDD
    std::optional<std::string> taxability;
    std::optional<std::string> gst_source;
    std::optional<std::string> hsn_master_name;
    std::optional<std::string> state_name;
    std::optional<std::string> gst_rate_duty_head;
    std::optional<std::string> gst_rate_valuation_type;
    std::optional<double> gst_rate;  // a percentage
};

// "Group name is required" for a blank name; "ISADDABLE must be 'Yes' or 'No'" for any
// other set value (case counts).
[[nodiscard]] std::expected<void, TallySdkError> validate_group_master(
    const TallyGroupMaster& group);

// NAME, PARENT (null without a parent) and only the keys the group has values for.
[[nodiscard]] MasterMap group_master_to_map(const TallyGroupMaster& group);

}  // namespace zorvane::tally_client
