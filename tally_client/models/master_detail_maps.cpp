/*
 * Builds the nested HSN and GST maps from optional inputs. Both builders first decide whether
 * there is anything to send and return nothing if not, so that the caller can leave the whole key
 * out. After that they fill in the date default and let the source text decide which of the
 * remaining inputs are copied. The GST builder then adds the state-wise part, with the rate
 * details nested inside it.
 */
#include "tally_client/models/master_detail_maps.h"

#include <cmath>

namespace zorvane::tally_client {
namespace {

constexpr std::string_view kDefaultApplicableFrom = "20250401";

}  // namespace

// Presence alone counts: an empty string is a value and still sets the key.
void put_text_if_set(MasterMap& map, const char* key, const std::optional<std::string>& value) {
    if (value) {
        map[key] = *value;
    }
}

std::optional<MasterMap> build_hsn_details_map(
    const std::optional<std::string>& applicable_from, const std::optional<std::string>& source,
    const std::optional<std::string>& hsn_code, const std::optional<std::string>& description,
    const std::optional<std::string>& classification_name) {
    // The test covers inputs that the source may drop further down. An HSN code given without a
    // source therefore yields a map that holds only APPLICABLEFROM, "20250401".
    if (!applicable_from && !source && !hsn_code && !description && !classification_name) {
        return std::nullopt;
    }
    MasterMap map = MasterMap::object();
    map["APPLICABLEFROM"] = applicable_from.value_or(std::string(kDefaultApplicableFrom));
    put_text_if_set(map, "SRCOFHSNDETAILS", source);
    // An absent source compares unequal to both texts, so neither branch runs. The match is exact,
    // including case.
    if (source == "Specify Details Here") {
        put_text_if_set(map, "HSNCODE", hsn_code);
        put_text_if_set(map, "HSN", description);
    }
    if (source == "Use GST Classification") {
        put_text_if_set(map, "HSNCLASSIFICATIONNAME", classification_name);
    }
    return map;
}

std::optional<MasterMap> build_gst_details_map(
    const std::optional<std::string>& applicable_from, const std::optional<std::string>& taxability,
    const std::optional<std::string>& source, const std::optional<std::string>& hsn_master_name,
    const std::optional<std::string>& state_name, const std::optional<std::string>& duty_head,
    const std::optional<std::string>& valuation_type, std::optional<double> given_rate, bool any_state) {
    // A rate that is not a finite number is treated as not given.
    const bool rate = given_rate.has_value() && std::isfinite(given_rate.value_or(0.0));
    // The 0.0 is only a filler and is read nowhere unless `rate` is true. A given rate of 0 is
    // finite, so it counts as given and is written.
    const double rate_value = rate ? given_rate.value_or(0.0) : 0.0;
    if (!applicable_from && !taxability && !source && !hsn_master_name && !state_name &&
        !duty_head && !valuation_type && !rate) {
        return std::nullopt;
    }
    MasterMap map = MasterMap::object();
    map["APPLICABLEFROM"] = applicable_from.value_or(std::string(kDefaultApplicableFrom));
    put_text_if_set(map, "TAXABILITY", taxability);
    put_text_if_set(map, "SRCOFGSTDETAILS", source);
    if (source == "Use GST Classification") {
        put_text_if_set(map, "HSNMASTERNAME", hsn_master_name);
    }

    const bool rate_details_given = duty_head || valuation_type || rate;
    // With only a taxability given, a ledger stops here, while a group goes on and gets a
    // STATEWISEDETAILS.LIST without keys of its own. `any_state` alone creates no map, because the
    // check for absent inputs has already returned.
    if (!state_name && !rate_details_given && !any_state) {
        return map;
    }
    MasterMap state_wise = MasterMap::object();
    // Without a state name the writer sends TallyPrime's reserved "&#4; Any" itself: a map
    // value is always sent as the text it is.
    if (state_name) {
        state_wise["STATENAME"] = *state_name;
    }
    if (rate_details_given) {
        MasterMap rate_details = MasterMap::object();
        put_text_if_set(rate_details, "GSTRATEDUTYHEAD", duty_head);
        put_text_if_set(rate_details, "GSTRATEVALUATIONTYPE", valuation_type);
        if (rate) {
            // The rate is stored as text, and `rate` guarantees that the number formatted here is
            // finite.
            rate_details["GSTRATE"] = format_plain_decimal(rate_value);
        }
        state_wise["RATEDETAILS.LIST"] = std::move(rate_details);
    }
    map["STATEWISEDETAILS.LIST"] = std::move(state_wise);
    return map;
}

}  // namespace zorvane::tally_client
