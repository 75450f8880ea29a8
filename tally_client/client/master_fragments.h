// The nested lists inside GROUP and LEDGER elements in the fixed shapes TallyPrime expects:
// the parent, the language names, and the GST, HSN and TDS category details. Each writer
// appends to the request writer of the envelope being built; the element writers decide
// which member of the master feeds which fragment. Members of the wrong kind are passed over,
// never reported. No state; the caller's thread.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally_client/client/request_writer.h"

namespace zorvane::tally_client {

// PARENT with the fully escaped parent, or the empty element <PARENT/> without one.
void write_parent_element(RequestWriter& writer, std::optional<std::string_view> parent);

// One NAME, the text escaped with escape_xml_min; a leading "&#" gets no special treatment.
void write_language_name(RequestWriter& writer, std::string_view text);

// LANGUAGENAME.LIST > NAME.LIST TYPE="String" with the name and every string of the aliases
// array (other elements, or aliases that are no array, add nothing), then LANGUAGEID:
// " 1033" with the leading blank groups use, or "1033".
void write_language_names(RequestWriter& writer, std::string_view name,
                          const nlohmann::json* aliases, bool spaced_language_id);

// GSTDETAILS.LIST with its fields, and STATEWISEDETAILS.LIST when that member is an object;
// a state-wise part without STATENAME gets TallyPrime's any-state value "&#4; Any".
// Nothing when `details` is null.
void write_gst_details(RequestWriter& writer, const MasterMap* details);

// HSNDETAILS.LIST with APPLICABLEFROM, SRCOFHSNDETAILS, HSNCODE, HSN, HSNCLASSIFICATIONNAME.
void write_hsn_details(RequestWriter& writer, const MasterMap* details);

// TDSCATEGORYDETAILS.LIST with CATEGORYDATE and CATEGORYNAME.
void write_tds_category_details(RequestWriter& writer, const MasterMap* details);

// The member `key` of `map` when it is an object, else null: how the element writers pick
// the detail objects they hand to the fragments above.
[[nodiscard]] const MasterMap* object_field(const MasterMap& map, std::string_view key);

}  // namespace zorvane::tally_client
