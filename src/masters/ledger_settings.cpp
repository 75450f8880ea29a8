/*
 * Reads one ledger's settings from TallyPrime and turns the XML into records. An object export
 * asks for the ledger by name; the answer's first LEDGER element gives name, parent and the GST
 * flag, and its dated GST and HSN lists give the details in force last. Texts go through one tag
 * reader that strips control marks, decodes entities and trims, so callers compare clean values.
 * Some helpers pass views into the answer, which must therefore outlive them. A lookup by the
 * user's spelling first finds TallyPrime's own name in the ledger list.
 */
#include "src/masters/ledger_settings.h"

#include "src/masters/master_lookups.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/tally_names.h"
#include "src/tally/xml_escape.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/text.h"
#include "tally_client/client/answer_values.h"

namespace zorvane::masters {
namespace {

// The character reference as it stands in the XML text, before any decoding.
constexpr std::string_view control_mark = "&#4;";

// "&amp;", "&apos;", "&lt;" and "&gt;" replaced in one pass: what a replacement produces is
// never read again, so "&amp;lt;" gives "&lt;".
std::string decode_four_entities(std::string_view text) {
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    // An ampersand that starts none of the four entities is copied as it is, so "&quot;" stays
    // unchanged.
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        if (text[at] == '&') {
            for (const auto& [entity, character] : entities) {
                if (text.substr(at).starts_with(entity)) {
                    out.push_back(character);
                    at += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out.push_back(text[at++]);
        }
    }
    return out;
}

// Trims white space and U+0004 at both ends, in any mix.
std::string_view trim_marks(std::string_view text) {
    // Repeats because removing a mark can bare white space and the other way round: a space,
    // U+0004, a space and "Any" need two rounds of trimming before "Any" is left. Each further
    // round has removed at least one byte, so the loop ends.
    while (true) {
        const std::string_view trimmed = util::trim_unicode_whitespace(text);
        std::size_t start = 0;
        std::size_t end = trimmed.size();
        while (start < end && trimmed[start] == '\x04') {
            ++start;
        }
        while (end > start && trimmed[end - 1] == '\x04') {
            --end;
        }
        if (start == 0 && end == trimmed.size()) {
            return trimmed;
        }
        text = trimmed.substr(start, end - start);
    }
}

// Both names of the head are accepted: the save writes "IGST", and a ledger may hold "Integrated
// Tax".
bool is_integrated_tax(std::string_view head) {
    return util::ascii_iequals(head, "Integrated Tax") || util::ascii_iequals(head, "IGST");
}

}  // namespace

// Gives the text of the first element with this tag. A missing, self-closed, unclosed or blank
// element gives none, so callers need no separate test for empty text.
std::optional<std::string> ledger_xml_tag_text(std::string_view text, std::string_view tag) {
    const std::string opening = "<" + std::string(tag);
    std::size_t at = 0;
    while (true) {
        at = text.find(opening, at);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        const std::size_t after = at + opening.size();
        // The character after the name must end it; otherwise a search for "HSN" would stop at
        // "HSNCODE", and one for "GSTRATE" at "GSTRATEDUTYHEAD".
        if (after < text.size() && (text[after] == '>' || text[after] == '/' || text[after] == ' ')) {
            break;
        }
        at = after;
    }
    const std::size_t close = text.find('>', at);
    if (close == std::string_view::npos || text[close - 1] == '/') {
        return std::nullopt;
    }
    const std::string closing = "</" + std::string(tag) + ">";
    const std::size_t end = text.find(closing, close + 1);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string inner(text.substr(close + 1, end - close - 1));
    // Marks go before entities are decoded, so an escaped "&amp;#4;" survives as the plain text
    // "&#4;".
    for (std::size_t mark = inner.find(control_mark); mark != std::string::npos;
         mark = inner.find(control_mark, mark)) {
        inner.erase(mark, control_mark.size());
    }
    const std::string decoded = decode_four_entities(inner);
    const std::string_view trimmed = trim_marks(decoded);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

// Picks the entry with the latest date and returns it with that date. The view points into the
// caller's XML.
std::optional<std::pair<std::string_view, std::string>> read_applicable_from(
    const std::vector<std::string_view>& entries) {
    if (entries.empty()) {
        return std::nullopt;
    }
    std::pair<std::string_view, std::string> chosen{
        entries.front(), ledger_xml_tag_text(entries.front(), "APPLICABLEFROM").value_or("")};
    for (std::size_t i = 1; i < entries.size(); ++i) {
        std::string date = ledger_xml_tag_text(entries[i], "APPLICABLEFROM").value_or("");
        // Eight-digit dates sort as text in date order, and a missing date, read as empty, sorts
        // before them. On a tie the later entry wins: of 20170701, 20230401 and 20230401 the third
        // is chosen.
        if (chosen.second <= date) {
            chosen = {entries[i], std::move(date)};
        }
    }
    return chosen;
}

std::optional<GstRateHead> read_gst_rate_details(std::string_view entry) {
    auto head = ledger_xml_tag_text(entry, "GSTRATEDUTYHEAD");
    // A row that names no duty head cannot be matched to a tax, so the caller leaves it out.
    if (!head) {
        return std::nullopt;
    }
    // Infinity and not-a-number never become a rate: a NaN would also make a save's
    // read-back comparison fail for details TallyPrime did keep.
    const auto rate_text = ledger_xml_tag_text(entry, "GSTRATE");
    return GstRateHead{std::move(*head), ledger_xml_tag_text(entry, "GSTRATEVALUATIONTYPE"),
                       rate_text ? tally_client::parse_decimal_text(*rate_text) : std::nullopt};
}

// Without a GSTDETAILS entry the result is none, even when HSN details exist. Otherwise rates,
// taxability and reverse charge come from the one chosen entry and are not mixed with earlier
// ones.
std::optional<LedgerGstSettings> read_gst_details_xml(std::string_view element) {
    const auto details = read_applicable_from(tally::xml_plain_elements(element, "GSTDETAILS.LIST"));
    if (!details) {
        return std::nullopt;
    }
    const auto hsn = read_applicable_from(tally::xml_plain_elements(element, "HSNDETAILS.LIST"));
    const std::string_view entry = details->first;
    LedgerGstSettings gst;
    gst.applicable_from = details->second;
    gst.source = ledger_xml_tag_text(entry, "SRCOFGSTDETAILS");
    for (const std::string_view rate : tally::xml_plain_elements(entry, "RATEDETAILS.LIST")) {
        if (auto head = read_gst_rate_details(rate)) {
            gst.rates.push_back(std::move(*head));
        }
    }
    // Read from the whole element, because the type of supply stands beside the dated entries and
    // not inside them.
    gst.type_of_supply = ledger_xml_tag_text(element, "GSTTYPEOFSUPPLY");
    gst.taxability = ledger_xml_tag_text(entry, "TAXABILITY");
    gst.hsn_sac = ledger_xml_tag_text(entry, "HSNCODE");
    // The code in the GST entry goes first; the latest HSN entry fills in when it has none. The
    // description falls back separately, so the two may come from different entries.
    if (!gst.hsn_sac && hsn) {
        gst.hsn_sac = ledger_xml_tag_text(hsn->first, "HSNCODE");
    }
    gst.description = ledger_xml_tag_text(entry, "HSN");
    if (!gst.description && hsn) {
        gst.description = ledger_xml_tag_text(hsn->first, "HSN");
    }
    // The ledger's overall rate is that of the first integrated tax row, since CGST and SGST rows
    // hold halves. The search stops there even if that row has no rate.
    for (const GstRateHead& head : gst.rates) {
        if (is_integrated_tax(head.head)) {
            gst.rate = head.rate;
            break;
        }
    }
    const auto reverse_charge = ledger_xml_tag_text(entry, "ISREVERSECHARGEAPPLICABLE");
    // A missing tag counts as no reverse charge.
    gst.reverse_charge = reverse_charge && util::ascii_iequals(*reverse_charge, "yes");
    return gst;
}

std::string object_export_request(std::string_view subtype, std::string_view company,
                                  std::string_view name,
                                  std::initializer_list<std::string_view> fetches) {
    std::string request =
        "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Object"
        "</TYPE><SUBTYPE>";
    request.append(subtype).append("</SUBTYPE><ID TYPE=\"Name\">");
    // The name is free text and is escaped here. The subtype and fetch names go in as given, so
    // they must already be fit for XML.
    request += tally::escape_xml_text(name);
    request += "</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML"
               "</SVEXPORTFORMAT>";
    request += tally::sv_current_company_xml(company);
    request += "</STATICVARIABLES><FETCHLIST>";
    for (const std::string_view fetch : fetches) {
        request.append("<FETCH>").append(fetch).append("</FETCH>");
    }
    request += "</FETCHLIST></DESC></BODY></ENVELOPE>";
    return request;
}

// The fetch list has to cover what read_ledger_object reads; a field added to the reader needs its
// entry here.
std::string ledger_object_request(std::string_view company, std::string_view name) {
    return object_export_request(
        "Ledger", company, name,
        {"Name", "Parent", "GSTApplicable", "GSTTypeOfSupply", "GSTDetails", "HSNDetails"});
}

std::optional<LedgerSettings> read_ledger_object(std::string_view answer) {
    const auto elements = tally::xml_tag_bodies(answer, "LEDGER");
    if (elements.empty()) {
        return std::nullopt;
    }
    const std::string_view element = elements.front();
    auto name = tally::xml_attribute_value(element, "NAME");
    // An element without a NAME attribute is treated as no ledger found.
    if (!name) {
        return std::nullopt;
    }
    const auto applicable = ledger_xml_tag_text(element, "GSTAPPLICABLE");
    // A missing parent becomes empty text. The flag compares equal for "&#4; Applicable" because
    // the tag reader has removed the mark.
    return LedgerSettings{std::move(*name), ledger_xml_tag_text(element, "PARENT").value_or(""),
                          applicable && util::ascii_iequals(*applicable, "applicable"),
                          read_gst_details_xml(element)};
}

// An error means the export failed; an empty optional means it was answered without a usable
// ledger. The save relies on this difference for its messages.
std::expected<std::optional<LedgerSettings>, std::string> read_ledger_settings(
    const tally::TallyConnection& connection, std::string_view company, std::string_view name,
    tally::GatewayRuntime& runtime) {
    const auto answer =
        tally::run_export_request(connection, ledger_object_request(company, name), runtime);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    return read_ledger_object(*answer);
}

std::expected<std::optional<LedgerSettings>, std::string> tally_ledger_settings_blocking(
    const tally::TallyConnection& connection, std::string_view company, std::string_view name,
    tally::GatewayRuntime& runtime) {
    const auto lookup = fetch_ledgers_and_groups(connection, company, runtime);
    if (!lookup) {
        return std::unexpected(lookup.error());
    }
    // The name is resolved against the ledger list first, so the export by name is sent with the
    // spelling TallyPrime holds. An unknown name ends as an empty success, without a second
    // request.
    const LedgerInfo* ledger = tally::find_by_normalized_name(lookup->ledgers, name);
    if (ledger == nullptr) {
        return std::optional<LedgerSettings>{};
    }
    return read_ledger_settings(connection, company, ledger->name, runtime);
}

}  // namespace zorvane::masters
