// The HSN and GST detail sub-maps that groups and ledgers carry into their Import Data
// requests. Which inputs survive depends on the source TallyPrime is told to use ("Specify
// Details Here", "Use GST Classification"); a missing applicable-from date defaults to
// 20250401. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>

#include "tally_client/client/request_writer.h"

namespace zorvane::tally_client {

// Sets `key` to the text when there is one; the models put only the keys they have values for.
void put_text_if_set(MasterMap& map, const char* key, const std::optional<std::string>& value);

// None when all five inputs are absent. HSNCODE and HSN only with the source
// "Specify Details Here"; HSNCLASSIFICATIONNAME only with "Use GST Classification".
[[nodiscard]] std::optional<MasterMap> build_hsn_details_map(
    const std::optional<std::string>& applicable_from, const std::optional<std::string>& source,
    const std::optional<std::string>& hsn_code, const std::optional<std::string>& description,
    const std::optional<std::string>& classification_name);

// None when all eight value inputs are absent (a rate that is not finite counts as absent:
// TallyPrime must never receive "inf" or "nan"). HSNMASTERNAME only with the source
// "Use GST Classification". STATEWISEDETAILS.LIST carries the state name (none for any
// state: the writer then sends TallyPrime's "&#4; Any") when given or when `any_state`
// (groups) is set, and the rate details when a
// duty head, valuation type or rate is given; a ledger (`any_state` false) without state and
// rate details gets no state-wise part.
[[nodiscard]] std::optional<MasterMap> build_gst_details_map(
    const std::optional<std::string>& applicable_from, const std::optional<std::string>& taxability,
    const std::optional<std::string>& source, const std::optional<std::string>& hsn_master_name,
    const std::optional<std::string>& state_name, const std::optional<std::string>& duty_head,
    const std::optional<std::string>& valuation_type, std::optional<double> rate, bool any_state);

}  // namespace zorvane::tally_client
