/*
 * Maps the leading code of a GSTIN to a state name through a fixed table, and compares two state
 * texts by their names alone. The comparison never consults the table, so a code in front of a
 * name is dropped without being checked against it.
 */
#include "tally_client/client/gst_states.h"

#include <array>
#include <utility>

#include "src/util/text.h"

namespace zorvane::tally_client {
namespace {

// Names are not unique: 28 and 37 both give Andhra Pradesh, so a name cannot be turned back into
// one code.
constexpr std::array<std::pair<std::string_view, std::string_view>, 39> state_codes{{
    {"01", "Jammu and Kashmir"},
    {"02", "Himachal Pradesh"},
    {"03", "Punjab"},
    {"04", "Chandigarh"},
    {"05", "Uttarakhand"},
    {"06", "Haryana"},
    {"07", "Delhi"},
    {"08", "Rajasthan"},
    {"09", "Uttar Pradesh"},
    {"10", "Bihar"},
    {"11", "Sikkim"},
    {"12", "Arunachal Pradesh"},
    {"13", "Nagaland"},
    {"14", "Manipur"},
    {"15", "Mizoram"},
    {"16", "Tripura"},
    {"17", "Meghalaya"},
    {"18", "Assam"},
    {"19", "West Bengal"},
    {"20", "Jharkhand"},
    {"21", "Odisha"},
    {"22", "Chhattisgarh"},
    {"23", "Madhya Pradesh"},
    {"24", "Gujarat"},
    {"25", "Daman and Diu"},
    {"26", "Dadra and Nagar Haveli and Daman and Diu"},
    {"27", "Maharashtra"},
    {"28", "Andhra Pradesh"},
    {"29", "Karnataka"},
    {"30", "Goa"},
    {"31", "Lakshadweep"},
    {"32", "Kerala"},
    {"33", "Tamil Nadu"},
    {"34", "Puducherry"},
    {"35", "Andaman and Nicobar Islands"},
    {"36", "Telangana"},
    {"37", "Andhra Pradesh"},
    {"38", "Ladakh"},
    {"97", "Other Territory"},
}};

// The result is a view into the caller's text. "29-Karnataka" gives "Karnataka"; a bare "29-" is
// too short to count as coded and stays whole.
std::string_view state_part(std::string_view text) {
    text = util::trim_unicode_whitespace(text);
    const bool coded = text.size() > 3 && text[0] >= '0' && text[0] <= '9' && text[1] >= '0' &&
                       text[1] <= '9' && text[2] == '-';
    return util::trim_unicode_whitespace(coded ? text.substr(3) : text);
}

}  // namespace

std::optional<std::string_view> gst_state_of_gstin(std::string_view gstin) {
    gstin = util::trim_unicode_whitespace(gstin);
    if (gstin.size() < 2) {
        return std::nullopt;
    }
    for (const auto& [code, state] : state_codes) {
        if (gstin.substr(0, 2) == code) {
            // The view points into the static table, so it outlives the GSTIN passed in.
            return state;
        }
    }
    return std::nullopt;
}

bool same_gst_state(std::string_view left, std::string_view right) {
    const std::string_view a = state_part(left);
    // Two blank texts do not match: an empty left side is refused before comparing.
    return !a.empty() && util::ascii_iequals(a, state_part(right));
}

}  // namespace zorvane::tally_client
