/*
 * Keeps a ledger's party data in two parts of FakeMaster: plain values in its fields map, and the
 * dated mailing and GST registration lists as ready XML in party_xml. read_party_details fills
 * both from a JSON record, apply_party_details merges an imported ledger element into them, and
 * party_details_object_xml writes them out again. Because party_xml holds finished XML, values are
 * escaped when it is built and not when it is output.
 */
#include "tests/fakes/fake_ledger_details.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "tests/fakes/fake_master_import.h"

namespace zorvane::fakes {
namespace {

using nlohmann::json;

// Pairs of fixture key and the name under which the value is stored in master.fields.
constexpr std::pair<std::string_view, std::string_view> fixture_fields[] = {
    {"party_gstin", "PARTYGSTIN"},
    {"gst_registration_type", "GSTREGISTRATIONTYPE"},
    {"income_tax_number", "INCOMETAXNUMBER"},
    {"tds_rate_name", "TDSRATENAME"},
    {"rate_of_tax_calculation", "RATEOFTAXCALCULATION"},
    {"rounding_method", "ROUNDINGMETHOD"},
    {"rounding_limit", "ROUNDINGLIMIT"},
    {"gst_duty_head", "GSTDUTYHEAD"},
};

// Plain fields an import may set on a ledger.
constexpr std::string_view imported_fields[] = {
    "PARTYGSTIN", "GSTREGISTRATIONTYPE", "INCOMETAXNUMBER", "ISBILLWISEON", "COUNTRYOFRESIDENCE"};

bool is_dated_list(std::string_view name) {
    return name == "LEDMAILINGDETAILS.LIST" || name == "LEDGSTREGDETAILS.LIST";
}

// Only the text is escaped; the name is written as given and has to be a valid tag.
void append_element(std::string& out, std::string_view name, std::string_view text) {
    out.append("<").append(name).append(">").append(fake_xml_escape(text));
    out.append("</").append(name).append(">");
}

std::string mailing_xml(const json& entry) {
    std::string out = "<LEDMAILINGDETAILS.LIST>";
    // The date element is written even when the record has no date, while the others appear only
    // if their key is present. The order of the tags is fixed here and does not follow the record.
    append_element(out, "APPLICABLEFROM", entry.value("date", ""));
    if (entry.contains("mailing_name")) {
        append_element(out, "MAILINGNAME", entry.value("mailing_name", ""));
    }
    if (const auto lines = entry.find("address"); lines != entry.end()) {
        out.append("<ADDRESS.LIST TYPE=\"String\">");
        for (const json& line : *lines) {
            // A line that is not a string makes the JSON library throw.
            append_element(out, "ADDRESS", line.get<std::string>());
        }
        out.append("</ADDRESS.LIST>");
    }
    for (const auto& [key, tag] : {std::pair{"state", "STATE"}, std::pair{"pincode", "PINCODE"},
                                   std::pair{"country", "COUNTRY"}}) {
        if (entry.contains(key)) {
            append_element(out, tag, entry.value(key, ""));
        }
    }
    return out + "</LEDMAILINGDETAILS.LIST>";
}

std::string registration_xml(const json& entry) {
    std::string out = "<LEDGSTREGDETAILS.LIST>";
    append_element(out, "APPLICABLEFROM", entry.value("date", ""));
    for (const auto& [key, tag] :
         {std::pair{"registration_type", "GSTREGISTRATIONTYPE"}, std::pair{"state", "STATE"},
          std::pair{"place_of_supply", "PLACEOFSUPPLY"}, std::pair{"gstin", "GSTIN"}}) {
        if (entry.contains(key)) {
            append_element(out, tag, entry.value(key, ""));
        }
    }
    return out + "</LEDGSTREGDETAILS.LIST>";
}

// An entry without a date gives an empty string, so two undated entries of the same list count as
// the same one.
std::string entry_date(const FakeXmlElement& entry) {
    return entry.child_text("APPLICABLEFROM").value_or("");
}

}  // namespace

void read_party_details(const json& record, FakeMaster& master) {
    for (const auto& [key, field] : fixture_fields) {
        // A missing key or a value that is not a string leaves the master's field as it was.
        if (const auto value = record.find(key); value != record.end() && value->is_string()) {
            master.fields[std::string(field)] = value->get<std::string>();
        }
    }
    // Stored XML is taken first and replaces what the master had; the mailing and registration
    // entries of the record are then added after it.
    master.party_xml = record.value("party_xml", "");
    for (const json& entry : record.value("mailing", json::array())) {
        master.party_xml += mailing_xml(entry);
    }
    for (const json& entry : record.value("gst_registrations", json::array())) {
        master.party_xml += registration_xml(entry);
    }
}

void apply_party_details(FakeMaster& master, const FakeXmlElement& element, bool apply_bill_wise) {
    std::vector<FakeXmlElement> entries = parse_fake_xml(master.party_xml).children;
    bool lists_changed = false;
    for (const FakeXmlElement& child : element.children) {
        if (is_dated_list(child.name)) {
            // List name and date together identify an entry. An import dated 20240401 replaces a
            // stored entry of that date as a whole, so details it omits are gone, while one dated
            // 20250401 is added beside it.
            const auto same = std::ranges::find_if(entries, [&](const FakeXmlElement& kept) {
                return kept.name == child.name && entry_date(kept) == entry_date(child);
            });
            if (same != entries.end()) {
                *same = child;
            } else {
                entries.push_back(child);
            }
            lists_changed = true;
            continue;
        }
        // Children outside the list of imported fields are ignored. ISBILLWISEON is set only when
        // the caller asks for it.
        if (std::ranges::find(imported_fields, child.name) == std::end(imported_fields) ||
            (child.name == "ISBILLWISEON" && !apply_bill_wise)) {
            continue;
        }
        master.fields[child.name] = std::string(trim_ascii(child.text));
    }
    // The XML is rewritten only if a dated entry was touched, so other imports leave the stored
    // text exactly as it was.
    if (lists_changed) {
        master.party_xml.clear();
        for (const FakeXmlElement& entry : entries) {
            master.party_xml += write_fake_xml(entry);
        }
    }
}

std::string party_details_object_xml(const FakeMaster& master) {
    std::string out;
    // Only these three fields are written, and one that the master lacks gets no element; the
    // other stored fields stay out of this text.
    for (const std::string_view field : {"PARTYGSTIN", "GSTREGISTRATIONTYPE", "INCOMETAXNUMBER"}) {
        if (const auto value = master.fields.find(std::string(field));
            value != master.fields.end()) {
            out.append("<").append(field).append(" TYPE=\"String\">");
            out.append(fake_xml_escape(value->second)).append("</").append(field).append(">");
        }
    }
    return out + master.party_xml;
}

}  // namespace zorvane::fakes
