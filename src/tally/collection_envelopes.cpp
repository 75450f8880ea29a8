/*
 * Builds the request texts by plain concatenation, each function returning a new string.
 * `collection_request_head` leaves COLLECTION and its enclosing elements open, and both collection
 * builders finish it in the same order: FILTER inside COLLECTION, the SYSTEM formulae beside it,
 * then the closing tags. Escaping happens once on each path: `tdl_name_condition` returns plain
 * text for `build_collection_request` to escape, while `tdl_string_text` and
 * `ledger_touch_formulae` return text already fit for the XML, which a second escaping would
 * spoil.
 */
#include "src/tally/collection_envelopes.h"

#include <algorithm>

#include "src/tally/xml_escape.h"
#include "src/util/text.h"

namespace zorvane::tally {

std::string sv_current_company_xml(std::string_view company) {
    if (util::trim_unicode_whitespace(company).empty()) {
        return {};
    }
    return "<SVCURRENTCOMPANY>" + escape_xml_text(company) + "</SVCURRENTCOMPANY>";
}

std::string sv_period_xml(std::string_view from, std::string_view to) {
    return "<SVFROMDATE TYPE=\"Date\">" + std::string(from) + "</SVFROMDATE>" +
           "<SVTODATE TYPE=\"Date\">" + std::string(to) + "</SVTODATE>";
}

std::string collection_request_head(std::string_view company, std::string_view collection_id,
                                    std::string_view object_type, std::string_view fetch_list,
                                    std::string_view static_variables) {
    const std::string id(collection_id);
    std::string request;
    request += "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>";
    request += "<TYPE>Collection</TYPE><ID>" + id + "</ID></HEADER>";
    request += "<BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>";
    request += sv_current_company_xml(company);
    request += static_variables;
    request += "</STATICVARIABLES><TDL><TDLMESSAGE>";
    request += "<COLLECTION NAME=\"" + id + "\" ISMODIFY=\"No\">";
    request += "<TYPE>" + std::string(object_type) + "</TYPE>";
    // FETCH is closed but COLLECTION is not, so that a caller can still add a FILTER as its child.
    request += "<FETCH>" + escape_xml_text(fetch_list) + "</FETCH>";
    return request;
}

std::string build_collection_request(std::string_view company, std::string_view collection_id,
                                     std::string_view object_type, std::string_view fetch_list,
                                     std::optional<std::string_view> formula,
                                     std::string_view static_variables) {
    const std::string id(collection_id);
    std::string request =
        collection_request_head(company, id, object_type, fetch_list, static_variables);
    // The test is whether a formula was passed, not whether it holds text: an empty one still
    // writes both FILTER and SYSTEM. The two names must stay equal, since the filter finds its
    // formula by name; "BooksFrom" gives "BooksFromFilter" in both places.
    if (formula) {
        request += "<FILTER>" + id + "Filter</FILTER>";
    }
    request += "</COLLECTION>";
    if (formula) {
        request += "<SYSTEM TYPE=\"Formulae\" NAME=\"" + id + "Filter\">";
        request += escape_xml_text(*formula) + "</SYSTEM>";
    }
    request += "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
    return request;
}

std::string tdl_string_text(std::string_view text) {
    std::string unquoted(text);
    // Quotes go before the escaping, so the text is cut as the user sees it: `A "B" C` becomes `A
    // B C`.
    std::erase(unquoted, '"');
    return escape_xml_text(unquoted);
}

std::optional<std::string> tdl_name_condition(std::string_view field, std::string_view name,
                                              bool starting_with) {
    const std::size_t first_quote = name.find('"');
    // An empty or blank name has no quote either, so it leaves here with a condition such as
    // `$Name = ""`, not with nothing.
    if (first_quote == std::string_view::npos) {
        return std::string(field) + (starting_with ? " STARTING WITH \"" : " = \"") +
               std::string(name) + "\"";
    }
    const std::string_view before = name.substr(0, first_quote);
    // From here on `starting_with` no longer matters, because the prefix test already covers both
    // kinds of match. The prefix keeps its spaces: `Ram "R" Stores` gives STARTING WITH "Ram ".
    if (!util::trim_unicode_whitespace(before).empty()) {
        return std::string(field) + " STARTING WITH \"" + std::string(before) + "\"";
    }
    std::string_view longest;
    // Walks the parts between quotes. Lengths are compared trimmed, but the part is kept untrimmed
    // so that it still occurs literally in the name; on a tie the earlier part stays. For `"AB"
    // Traders` the trimmed lengths are 0, 2 and 7, giving CONTAINS " Traders". Without another
    // quote `quote` becomes the name's size, so `start` passes the end and the loop stops.
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t quote = std::min(name.find('"', start), name.size());
        const std::string_view part = name.substr(start, quote - start);
        if (util::trim_unicode_whitespace(part).size() > util::trim_unicode_whitespace(longest).size()) {
            longest = part;
        }
        start = quote + 1;
    }
    if (util::trim_unicode_whitespace(longest).empty()) {
        return std::nullopt;
    }
    return std::string(field) + " CONTAINS \"" + std::string(longest) + "\"";
}

std::string ledger_touch_formulae(std::string_view collection_id, std::string_view ledger) {
    const std::string id(collection_id);
    std::string formulae;
    // The `&gt;` is written by hand because this text goes into the request without a further
    // escaping. The first formula refers to the second by name, so the "Led" suffix must change in
    // both or in neither.
    formulae += "<SYSTEM TYPE=\"Formulae\" NAME=\"" + id +
                "Touches\">$$FilterCount:LedgerEntries:" + id + "Led &gt; 0</SYSTEM>";
    formulae += "<SYSTEM TYPE=\"Formulae\" NAME=\"" + id + "Led\">$LedgerName = \"" +
                tdl_string_text(ledger) + "\"</SYSTEM>";
    return formulae;
}

std::string build_ledger_vouchers_request(std::string_view company, std::string_view collection_id,
                                          std::string_view fetch_list, std::string_view ledger) {
    const std::string id(collection_id);
    std::string request = collection_request_head(company, id, "Voucher", fetch_list);
    request += "<FILTER>" + id + "Touches</FILTER></COLLECTION>";
    request += ledger_touch_formulae(id, ledger);
    request += "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
    return request;
}

std::string build_import_request(std::string_view company, std::string_view report_name,
                                 std::string_view tally_message) {
    std::string request;
    request += "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER>";
    request += "<BODY><IMPORTDATA><REQUESTDESC>";
    request += "<REPORTNAME>" + std::string(report_name) + "</REPORTNAME>";
    request += "<STATICVARIABLES>" + sv_current_company_xml(company) + "</STATICVARIABLES>";
    // The UDF prefix is declared here, so the inserted content can use UDF: tags without declaring
    // it again.
    request += "</REQUESTDESC><REQUESTDATA><TALLYMESSAGE xmlns:UDF=\"TallyUDF\">";
    request += tally_message;
    request += "</TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
    return request;
}

}  // namespace zorvane::tally
