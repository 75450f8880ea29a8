/*
 * Writes one GROUP master element from a map of caller-supplied fields. Parent and plain fields
 * come first, then the flags derived from the group's nature, then the tax details and the names.
 * The derived flags depend on what the plain fields already wrote, so those two steps must stay in
 * this order.
 */
#include "tally_client/client/group_element.h"

#include <array>
#include <optional>

#include "tally_client/client/master_fragments.h"

namespace zorvane::tally_client {
namespace {

// The flags TallyPrime needs for a group of each primary nature, in the order they are
// written: ISREVENUE, AFFECTSGROSSPROFIT, ISDEEMEDPOSITIVE, AFFECTSSTOCK.
struct GroupNatureFlags {
    std::string_view group_type;
    std::string_view is_revenue;
    std::string_view affects_gross_profit;
    std::string_view is_deemed_positive;
    std::string_view affects_stock;
};

constexpr std::array<GroupNatureFlags, 4> kNatureFlags{{
    {"Liabilities", "No", "No", "No", "No"},
    {"Assets", "No", "No", "Yes", "No"},
    {"Expenses", "Yes", "No", "Yes", "No"},
    {"Income", "Yes", "Yes", "No", "No"},
}};

// The match is exact and case-sensitive: "Assets" finds its row, "assets" does not. A missing,
// non-string or unknown GROUP_TYPE gives null, and the caller then writes no derived flags.
const GroupNatureFlags* nature_flags(const MasterMap& group) {
    const auto group_type = group.find("GROUP_TYPE");
    if (group_type == group.end() || !group_type->is_string()) {
        return nullptr;
    }
    for (const GroupNatureFlags& flags : kNatureFlags) {
        if (group_type->get_ref<const std::string&>() == flags.group_type) {
            return &flags;
        }
    }
    return nullptr;
}

// A key that is present with a value is_written_map_value rejects counts as absent, so the derived
// flag can still fill in.
bool has_written_value(const MasterMap& map, std::string_view key) {
    const auto member = map.find(key);
    return member != map.end() && is_written_map_value(*member);
}

}  // namespace

void write_group_element(RequestWriter& writer, std::string_view name, const MasterMap& group) {
    const std::array attributes{RequestAttribute{"NAME", name},
                                RequestAttribute{"RESERVEDNAME", ""}};
    write_xml_start_with_attributes(writer, "GROUP", attributes);

    // A PARENT that is not a string is treated like a missing one. The view points into the
    // caller's map.
    std::optional<std::string_view> parent;
    if (const auto member = group.find("PARENT"); member != group.end() && member->is_string()) {
        parent = member->get_ref<const std::string&>();
    }
    write_parent_element(writer, parent);

    for (const std::string_view key : {"ISADDABLE", "BASICGROUPISCALCULABLE", "ASORIGINAL",
                                       "ISSUBLEDGER", "ADDLALLOCTYPE", "AFFECTSGROSSPROFIT"}) {
        write_map_field(writer, group, key);
    }

    // With GROUP_TYPE "Income" and no AFFECTSGROSSPROFIT from the caller, this writes Yes, Yes,
    // No, No. If the caller gave that field, its value stands and the other three flags are still
    // written from the table.
    if (const GroupNatureFlags* flags = nature_flags(group)) {
        write_xml_text_element(writer, "ISREVENUE", flags->is_revenue);
        // A caller's own AFFECTSGROSSPROFIT was written above; a second, contradicting
        // element would leave TallyPrime to pick one.
        if (!has_written_value(group, "AFFECTSGROSSPROFIT")) {
            write_xml_text_element(writer, "AFFECTSGROSSPROFIT", flags->affects_gross_profit);
        }
        write_xml_text_element(writer, "ISDEEMEDPOSITIVE", flags->is_deemed_positive);
        write_xml_text_element(writer, "AFFECTSSTOCK", flags->affects_stock);
    }

    write_hsn_details(writer, object_field(group, "HSNDETAILS.LIST"));
    write_gst_details(writer, object_field(group, "GSTDETAILS.LIST"));

    const auto aliases = group.find("ALIAS");
    // The alias value is passed on whatever its JSON type, and as null when the key is absent.
    write_language_names(writer, name, aliases != group.end() ? &*aliases : nullptr, true);
    write_xml_end(writer, "GROUP");
}

}  // namespace zorvane::tally_client
