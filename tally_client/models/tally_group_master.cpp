/*
 * Checks a group and converts it into the map for its import request. The two functions do not
 * call each other: group_master_to_map takes the values as they are, so validate_group_master has
 * to run first if a blank name is to be refused. The HSN and GST parts come from the builders
 * shared with ledgers.
 */
#include "tally_client/models/tally_group_master.h"

#include "src/util/text.h"
#include "tally_client/models/master_detail_maps.h"

namespace zorvane::tally_client {
std::expected<void, TallySdkError> validate_group_master(const TallyGroupMaster& group) {
    // The trimmed text serves this test only; the name keeps its outer white space in the map.
    if (util::trim_unicode_whitespace(group.name).empty()) {
        return std::unexpected(TallySdkError::validation("Group name is required"));
    }
    // An absent value passes, but "yes" and an empty string are refused.
    if (group.is_addable && *group.is_addable != "Yes" && *group.is_addable != "No") {
        return std::unexpected(TallySdkError::validation("ISADDABLE must be 'Yes' or 'No'"));
    }
    return {};
}

MasterMap group_master_to_map(const TallyGroupMaster& group) {
    MasterMap map = MasterMap::object();
    map["NAME"] = group.name;
    // This key is written even without a parent, unlike the optional ones below. Both branches are
    // wrapped in MasterMap to give the conditional one common type.
    map["PARENT"] = group.parent ? MasterMap(*group.parent) : MasterMap(nullptr);
    put_text_if_set(map, "GROUP_TYPE", group.group_type);
    // An alias list that is set but empty still writes the key.
    if (group.alias) {
        map["ALIAS"] = *group.alias;
    }
    put_text_if_set(map, "BASICGROUPISCALCULABLE", group.basic_group_is_calculable);
    put_text_if_set(map, "ISADDABLE", group.is_addable);
    put_text_if_set(map, "ISSUBLEDGER", group.is_sub_ledger);
    put_text_if_set(map, "ADDLALLOCTYPE", group.addl_alloc_type);
    put_text_if_set(map, "ASORIGINAL", group.as_original);
    put_text_if_set(map, "AFFECTSGROSSPROFIT", group.affects_gross_profit);
    if (auto hsn =
            build_hsn_details_map(group.hsn_applicable_from, group.hsn_source, group.hsn_code,
                                  group.hsn_description, group.hsn_classification_name)) {
        map["HSNDETAILS.LIST"] = std::move(*hsn);
    }
    // The final `true` asks for the state-wise part even without a state name or rate details.
    if (auto gst =
            build_gst_details_map(group.gst_applicable_from, group.taxability, group.gst_source,
                                  group.hsn_master_name, group.state_name, group.gst_rate_duty_head,
                                  group.gst_rate_valuation_type, group.gst_rate, true)) {
        map["GSTDETAILS.LIST"] = std::move(*gst);
    }
    return map;
}

}  // namespace zorvane::tally_client
