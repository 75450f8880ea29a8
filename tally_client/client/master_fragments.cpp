/*
 * Writes the nested parts that master elements share, each straight into the request writer and
 * each closing what it opens. The detail writers take a pointer to an object and treat null as
 * "leave the list out", which is what object_field returns for a missing member or one of another
 * kind. Values go through the map writers, which skip nulls and escape the rest; only the reserved
 * any-state text is written raw.
 */
#include "tally_client/client/master_fragments.h"

#include <array>

namespace zorvane::tally_client {
namespace {

// TallyPrime's reserved value for "any state", sent as the character reference it is.
constexpr std::string_view kAnyState = "&#4; Any";

// The fields come out in the order of the span. An object with none of them still gives the empty
// list element, since only a null pointer leaves it out.
void write_detail_list(RequestWriter& writer, std::string_view element, const MasterMap* details,
                       std::span<const std::string_view> fields) {
    if (details == nullptr) {
        return;
    }
    write_xml_start(writer, element);
    for (const std::string_view field : fields) {
        write_map_field(writer, *details, field);
    }
    write_xml_end(writer, element);
}

}  // namespace

// The pointer refers into the map itself, so it holds only while the map lives unchanged. The
// first test lets callers pass a value that is no object.
const MasterMap* object_field(const MasterMap& map, std::string_view key) {
    if (!map.is_object()) {
        return nullptr;
    }
    const auto member = map.find(key);
    return member != map.end() && member->is_object() ? &*member : nullptr;
}

void write_parent_element(RequestWriter& writer, std::optional<std::string_view> parent) {
    // Only a missing parent takes this path; an empty text goes on and is written as a start and
    // an end tag.
    if (!parent) {
        writer.append("<PARENT/>");
        return;
    }
    write_xml_text_element(writer, "PARENT", *parent);
}

void write_language_name(RequestWriter& writer, std::string_view text) {
    write_xml_raw_element(writer, "NAME", escape_xml_min(text));
}

void write_language_names(RequestWriter& writer, std::string_view name,
                          const nlohmann::json* aliases, bool spaced_language_id) {
    write_xml_start(writer, "LANGUAGENAME.LIST");
    const RequestAttribute string_type{"TYPE", "String"};
    write_xml_start_with_attributes(writer, "NAME.LIST", std::span(&string_type, 1));
    // The ledger's or group's own name must come first; the aliases follow in the array's order. A
    // name with two text aliases gives three NAME elements, and an alias equal to the name is not
    // filtered out.
    write_language_name(writer, name);
    if (aliases != nullptr && aliases->is_array()) {
        for (const nlohmann::json& alias : *aliases) {
            if (alias.is_string()) {
                write_language_name(writer, alias.get_ref<const std::string&>());
            }
        }
    }
    write_xml_end(writer, "NAME.LIST");
    write_xml_text_element(writer, "LANGUAGEID", spaced_language_id ? " 1033" : "1033");
    write_xml_end(writer, "LANGUAGENAME.LIST");
}

void write_gst_details(RequestWriter& writer, const MasterMap* details) {
    if (details == nullptr) {
        return;
    }
    write_xml_start(writer, "GSTDETAILS.LIST");
    for (const std::string_view field :
         {"APPLICABLEFROM", "HSNMASTERNAME", "TAXABILITY", "SRCOFGSTDETAILS"}) {
        write_map_field(writer, *details, field);
    }
    if (const MasterMap* state_wise = object_field(*details, "STATEWISEDETAILS.LIST")) {
        write_xml_start(writer, "STATEWISEDETAILS.LIST");
        const auto state_name = state_wise->find("STATENAME");
        // Only a missing STATENAME means any state. One that is present but null reaches
        // write_map_element, which writes no element at all.
        if (state_name == state_wise->end()) {
            // Must be written raw: escaping would turn the ampersand of the character reference
            // into an entity, and TallyPrime would get the reference's letters instead of the
            // character.
            write_xml_raw_element(writer, "STATENAME", kAnyState);
        } else {
            write_map_element(writer, "STATENAME", *state_name);
        }
        // The rates sit inside the state-wise part, so without that part they are not looked at,
        // wherever else the map may hold them.
        if (const MasterMap* rates = object_field(*state_wise, "RATEDETAILS.LIST")) {
            write_xml_start(writer, "RATEDETAILS.LIST");
            for (const std::string_view field :
                 {"GSTRATEDUTYHEAD", "GSTRATEVALUATIONTYPE", "GSTRATE"}) {
                write_map_field(writer, *rates, field);
            }
            write_xml_end(writer, "RATEDETAILS.LIST");
        }
        write_xml_end(writer, "STATEWISEDETAILS.LIST");
    }
    write_xml_end(writer, "GSTDETAILS.LIST");
}

void write_hsn_details(RequestWriter& writer, const MasterMap* details) {
    // Array order is output order; a new field belongs at its place in TallyPrime's sequence, and
    // the array's size must be raised with it.
    static constexpr std::array<std::string_view, 5> kFields{
        "APPLICABLEFROM", "SRCOFHSNDETAILS", "HSNCODE", "HSN", "HSNCLASSIFICATIONNAME"};
    write_detail_list(writer, "HSNDETAILS.LIST", details, kFields);
}

void write_tds_category_details(RequestWriter& writer, const MasterMap* details) {
    static constexpr std::array<std::string_view, 2> kFields{"CATEGORYDATE", "CATEGORYNAME"};
    write_detail_list(writer, "TDSCATEGORYDETAILS.LIST", details, kFields);
}

}  // namespace zorvane::tally_client
