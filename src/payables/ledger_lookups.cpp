/*
 * Looks up ledgers and groups by name and writes supplier ledgers and their bill-wise setting. The
 * lookup turns the wanted names into one OR formula per kind of master, so many names cost at most
 * two exports. The supplier XML is only built here, not sent, whereas the bill-wise change is
 * imported and then checked through the same lookup. Texts put into XML are escaped before they
 * are joined to it.
 */
#include "src/payables/ledger_lookups.h"

#include <algorithm>
#include <unordered_set>

#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/tally_names.h"
#include "src/tally/xml_escape.h"
#include "src/util/text.h"

namespace zorvane::payables {
namespace {

// A value that counts as given: trimmed and not empty.
std::optional<std::string_view> given(std::optional<std::string_view> value) {
    if (!value) {
        return std::nullopt;
    }
    const std::string_view trimmed = util::trim_unicode_whitespace(*value);
    return trimmed.empty() ? std::nullopt : std::optional(trimmed);
}

}  // namespace

// Returns nothing when no name yields a condition, which tells the caller to skip its export; an
// empty formula must not be passed on as a filter.
std::optional<std::string> join_or_conditions(const std::vector<std::string>& names) {
    std::unordered_set<std::string> taken;
    std::string formula;
    for (const std::string& name : names) {
        const std::string text = tally::normalize_tally_name(name);
        // A name with a double quote is read wider; the callers pick the exact name.
        const auto condition =
            text.empty() ? std::nullopt : tally::tdl_name_condition("$Name", text, true);
        // Repeats are recognised by the finished condition and not by the name as given, so names
        // that normalise to the same text are asked for once. A name without a condition is left
        // out without an error and simply will not be found in the index.
        if (!condition || !taken.insert(*condition).second) {
            continue;
        }
        if (!formula.empty()) {
            formula += " OR ";
        }
        formula += *condition;
    }
    if (formula.empty()) {
        return std::nullopt;
    }
    return formula;
}

std::expected<LedgerIndex, std::string> find_ledgers_by_name(
    const tally::TallyConnection& connection, std::string_view company,
    const std::vector<std::string>& ledger_names, const std::vector<std::string>& group_names,
    tally::GatewayRuntime& runtime) {
    LedgerIndex index;
    // Ledgers and groups are asked for separately, and a list without usable names costs no export
    // and leaves its part of the index empty. If either export fails, the whole lookup fails, even
    // when the ledgers were already read.
    if (const auto formula = join_or_conditions(ledger_names)) {
        const auto answer = tally::run_export_request(
            connection,
            tally::build_collection_request(company, "EntryLedgers", "Ledger",
                                            "Name, Parent, IsBillWiseOn, TaxType", *formula),
            runtime);
        if (!answer) {
            return std::unexpected(answer.error());
        }
        index.ledgers = masters::read_ledger_infos(*answer);
    }
    if (const auto formula = join_or_conditions(group_names)) {
        const auto answer = tally::run_export_request(
            connection,
            tally::build_collection_request(company, "EntryGroups", "Group", "Name, Parent",
                                            *formula),
            runtime);
        if (!answer) {
            return std::unexpected(answer.error());
        }
        masters::GroupMasters groups = masters::read_group_masters(*answer);
        index.group_parents = std::move(groups.parents);
        index.group_names = std::move(groups.names);
    }
    return index;
}

std::string supplier_ledger_xml(std::string_view name, std::optional<std::string_view> gstin,
                                std::optional<std::string_view> state) {
    const std::string escaped_name = tally::escape_xml_text(name);
    // A GSTIN or state of blanks counts as not given, and a given one is trimmed before it is
    // escaped. The name is escaped as it comes, without trimming.
    const auto given_gstin = given(gstin).transform(tally::escape_xml_text);
    const auto given_state = given(state).transform(tally::escape_xml_text);
    std::string xml = "<PARENT>Sundry Creditors</PARENT><ISBILLWISEON>Yes</ISBILLWISEON>";
    std::string state_part;
    // The whole mailing entry depends on the state: without one, the mailing name and country are
    // not written either. `state_part` then stays empty and drops out of the registration entry in
    // both branches below.
    if (given_state) {
        xml +=
            "<COUNTRYOFRESIDENCE>India</COUNTRYOFRESIDENCE><LEDMAILINGDETAILS.LIST>"
            "<APPLICABLEFROM>20170701</APPLICABLEFROM><MAILINGNAME>" +
            escaped_name + "</MAILINGNAME><STATE>" + *given_state +
            "</STATE><COUNTRY>India</COUNTRY></LEDMAILINGDETAILS.LIST>";
        state_part = "<STATE>" + *given_state + "</STATE><PLACEOFSUPPLY>" + *given_state +
                     "</PLACEOFSUPPLY>";
    }
    // The presence of a GSTIN alone decides between Regular and Unregistered/Consumer; its form is
    // not checked. The type is written twice, on the ledger and in its registration entry, and the
    // two must agree, because fetch_supplier_gst_details reads the entry first and the ledger's
    // own field only as a fallback.
    if (given_gstin) {
        xml += "<PARTYGSTIN>" + *given_gstin +
               "</PARTYGSTIN><GSTREGISTRATIONTYPE>Regular</GSTREGISTRATIONTYPE>"
               "<LEDGSTREGDETAILS.LIST><APPLICABLEFROM>20170701</APPLICABLEFROM>"
               "<GSTREGISTRATIONTYPE>Regular</GSTREGISTRATIONTYPE>" +
               state_part + "<GSTIN>" + *given_gstin + "</GSTIN></LEDGSTREGDETAILS.LIST>";
    } else {
        xml +=
            "<GSTREGISTRATIONTYPE>Unregistered/Consumer</GSTREGISTRATIONTYPE>"
            "<LEDGSTREGDETAILS.LIST><APPLICABLEFROM>20170701</APPLICABLEFROM>"
            "<GSTREGISTRATIONTYPE>Unregistered/Consumer</GSTREGISTRATIONTYPE>" +
            state_part + "</LEDGSTREGDETAILS.LIST>";
    }
    return xml;
}

std::expected<void, std::string> set_ledger_billwise(const tally::TallyConnection& connection,
                                                     std::string_view company,
                                                     const LedgerRecord& ledger, bool wanted,
                                                     tally::GatewayRuntime& runtime) {
    std::string body;
    // The parent is sent along only when the record has one, so an empty PARENT element never goes
    // out with the change.
    if (!ledger.parent.empty()) {
        body = "<PARENT>" + tally::escape_xml_text(ledger.parent) + "</PARENT>";
    }
    body += wanted ? "<ISBILLWISEON>Yes</ISBILLWISEON>" : "<ISBILLWISEON>No</ISBILLWISEON>";
    const auto imported = masters::import_masters(
        connection, company, masters::ledger_master_xml(ledger.name, "Alter", body),
        "Could not change bill-wise on " + ledger.name, runtime);
    if (!imported) {
        return std::unexpected(imported.error());
    }
    // An accepted import is not taken as proof. The ledger is read again, and success needs both
    // the ledger in the answer and its flag equal to `wanted`; this costs one more export for each
    // change.
    const auto read_back = find_ledgers_by_name(connection, company, {ledger.name}, {}, runtime);
    if (!read_back) {
        return std::unexpected(read_back.error());
    }
    // The filter can match wider than the name, so the ledger is picked out of the answer by its
    // normalised name. The pointer leads into `read_back` and is valid only while that lives.
    const LedgerRecord* found = tally::find_by_normalized_name(read_back->ledgers, ledger.name);
    if (found != nullptr && found->is_bill_wise_on == wanted) {
        return {};
    }
    // A ledger missing from the answer ends here too. The text names the opposite of what was
    // wanted: asking for on reports "off".
    return std::unexpected("Tally accepted the change but " + ledger.name +
                           " still shows bill-wise " + (wanted ? "off" : "on"));
}

}  // namespace zorvane::payables
