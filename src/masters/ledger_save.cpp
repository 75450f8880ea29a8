/*
 * Saves a ledger by plan, import and read-back. The request is first held against the current
 * ledgers and groups, and a problem there ends the save before anything is imported. The body
 * builders then write the PARENT and GST XML, which is sent as a create or an alter. After the
 * import has been judged, the ledger is read again and its parent and GST details are compared
 * with the request, so success rests on what TallyPrime holds.
 */
#include "src/masters/ledger_save.h"

#include <algorithm>
#include <cmath>

#include "src/masters/ledger_settings.h"
#include "src/masters/master_lookups.h"
#include "src/tally/tally_names.h"
#include "src/tally/xml_escape.h"
#include "src/util/text.h"
#include "tally_client/client/request_writer.h"

namespace zorvane::masters {
namespace {

// Read-back rates within this of the asked rate count as the same.
constexpr double rate_tolerance = 0.001;

// Writes one duty head's row. Without a rate the row says "Not Applicable" and carries no GSTRATE.
// The "&#4;" in front is already XML, so it must reach the output unescaped; the read-back strips
// it again.
void append_rate_row(std::string& out, std::string_view head, std::optional<double> rate) {
    out.append("<RATEDETAILS.LIST>");
    tally::append_xml_element(out, "GSTRATEDUTYHEAD", head);
    if (rate) {
        tally::append_xml_element(out, "GSTRATEVALUATIONTYPE", "Based on Value");
        tally::append_xml_element(out, "GSTRATE", tally_client::format_plain_decimal(*rate));
    } else {
        tally::append_xml_element(out, "GSTRATEVALUATIONTYPE", "&#4; Not Applicable");
    }
    out.append("</RATEDETAILS.LIST>");
}

// Gives empty text when there is neither a code nor a description, which gst_part uses to decide
// whether to write an HSN entry.
std::string hsn_parts(const ValidatedGst& gst) {
    std::string out;
    if (gst.hsn_sac) {
        tally::append_xml_element(out, "HSNCODE", tally::escape_xml_text(*gst.hsn_sac));
    }
    if (gst.description) {
        tally::append_xml_element(out, "HSN", tally::escape_xml_text(*gst.description));
    }
    return out;
}

// The order of the pieces matters to the reader in ledger_settings.cpp as well: the type of supply
// stands outside GSTDETAILS.LIST, while taxability, reverse charge and rates stand inside it.
std::string gst_part(const ValidatedGst& gst) {
    const std::string hsn = hsn_parts(gst);
    std::string out = "<GSTAPPLICABLE>&#4; Applicable</GSTAPPLICABLE>";
    tally::append_xml_element(out, "GSTTYPEOFSUPPLY", gst.type_of_supply);
    out.append("<GSTDETAILS.LIST>");
    tally::append_xml_element(out, "APPLICABLEFROM", gst.applicable_from);
    tally::append_xml_element(out, "TAXABILITY", gst.taxability);
    tally::append_xml_element(out, "SRCOFGSTDETAILS", "Specify Details Here");
    tally::append_xml_element(out, "ISREVERSECHARGEAPPLICABLE", gst.reverse_charge ? "Yes" : "No");
    out.append(hsn);
    if (gst.rate) {
        // The rate is split evenly between CGST and SGST/UTGST, and IGST carries it whole: 18
        // gives 9, 9 and 18. Halves are rounded too, so 0.125 gives 0.063 twice. The read-back
        // takes its rate from the IGST row, so this rounding does not affect the comparison.
        const double half = round_to_thousandths(*gst.rate / 2.0);
        out.append("<STATEWISEDETAILS.LIST><STATENAME>&#4; Any</STATENAME>");
        append_rate_row(out, "CGST", half);
        append_rate_row(out, "SGST/UTGST", half);
        append_rate_row(out, "IGST", round_to_thousandths(*gst.rate));
        if (gst.cess && gst.state_cess) {
            append_rate_row(out, "Cess", gst.cess->rate);
            append_rate_row(out, "State Cess", gst.state_cess->rate);
        }
        out.append("</STATEWISEDETAILS.LIST>");
    }
    out.append("</GSTDETAILS.LIST>");
    // The same code and description go out a second time under their own dated entry, with the
    // same starting date as the GST details.
    if (!hsn.empty()) {
        out.append("<HSNDETAILS.LIST>");
        tally::append_xml_element(out, "APPLICABLEFROM", gst.applicable_from);
        out.append(hsn);
        tally::append_xml_element(out, "SRCOFHSNDETAILS", "Specify Details Here");
        out.append("</HSNDETAILS.LIST>");
    }
    return out;
}

// A missing saved rate disagrees. For an asked 18, a saved 18.0004 agrees and 18.002 does not.
bool rates_agree(std::optional<double> saved, double asked) {
    return saved && std::fabs(*saved - asked) < rate_tolerance;
}

// Any row of that head will do.
bool has_matching_row(const std::vector<records::GstRateHead>& rows, std::string_view head,
                      const ValidatedCess& asked) {
    // Valuations are compared by key, so case and punctuation in TallyPrime's spelling do not
    // count as a difference.
    const std::string asked_key = gst_valuation_key(asked.valuation);
    return std::ranges::any_of(rows, [&](const records::GstRateHead& row) {
        if (!util::ascii_iequals(row.head, head) || !row.valuation ||
            gst_valuation_key(*row.valuation) != asked_key) {
            return false;
        }
        // With "Not Applicable" no rate was asked for, so head and valuation settle the match and
        // any rate on the row is ignored.
        return !asked.rate || rates_agree(row.rate, *asked.rate);
    });
}

}  // namespace

// Both parts are optional: with only a parent the body holds no GST tags, and with only GST
// details it holds no PARENT.
std::string ledger_save_body(const std::optional<std::string>& parent,
                             const std::optional<ValidatedGst>& gst) {
    std::string body;
    if (parent) {
        tally::append_xml_element(body, "PARENT", tally::escape_xml_text(*parent));
    }
    if (gst) {
        body.append(gst_part(*gst));
    }
    return body;
}

std::optional<std::string> compare_saved_gst(const records::LedgerSettings& saved,
                                             const ValidatedGst& asked) {
    if (!saved.gst || !saved.gst_applicable) {
        return "Tally did not save GST details on " + saved.name;
    }
    const records::LedgerGstSettings& held = *saved.gst;
    // Exempt and Nil Rated requests carry no rate or cess, so those tests pass whatever the ledger
    // holds. A rate left from earlier details then does not fail the save.
    const bool rate_agrees = !asked.rate || rates_agree(held.rate, *asked.rate);
    const bool cess_agrees =
        !asked.cess || !asked.state_cess ||
        (has_matching_row(held.rates, "Cess", *asked.cess) &&
         has_matching_row(held.rates, "State Cess", *asked.state_cess));
    const bool reverse_agrees = held.reverse_charge == asked.reverse_charge;
    // A code kept from earlier HSN details is no disagreement when none was asked for:
    // TallyPrime applied everything the save sent.
    const bool hsn_agrees = !asked.hsn_sac || held.hsn_sac == asked.hsn_sac;
    if (rate_agrees && cess_agrees && reverse_agrees && hsn_agrees) {
        return std::nullopt;
    }
    return "Tally saved different GST details on " + saved.name + ": reverse charge " +
           (held.reverse_charge ? "Yes" : "No") + ", HSN/SAC " + held.hsn_sac.value_or("none") +
           ", rate " +
           (held.rate ? tally_client::format_plain_decimal(*held.rate) + "%" : std::string("none")) +
           ", cess rows " + (cess_agrees ? "as asked" : "different");
}

std::expected<SaveLedgerResult, std::string> save_ledger_in_tally(
    const tally::TallyConnection& connection, std::string_view company, std::string_view name,
    const std::optional<std::string>& parent, const std::optional<ValidatedGst>& gst,
    const std::function<void()>& masters_changed, tally::GatewayRuntime& runtime) {
    const auto lookup = fetch_ledgers_and_groups(connection, company, runtime);
    if (!lookup) {
        return std::unexpected(lookup.error());
    }
    // The plan runs here on freshly fetched lists, even if the caller checked before, because
    // ledgers and groups may have changed since. All its problems are joined into one message.
    const std::vector<std::string> problems = plan_ledger_save(*lookup, name, parent, gst);
    if (!problems.empty()) {
        std::string joined;
        for (const std::string& problem : problems) {
            joined.append(joined.empty() ? "" : " ").append(problem);
        }
        return std::unexpected(std::move(joined));
    }

    // When the ledger exists, TallyPrime's own spelling of the name is used for the import, the
    // read-back and the messages. The pointer refers into the lookup, which must stay alive until
    // the result is built.
    const LedgerInfo* existing = tally::find_by_normalized_name(lookup->ledgers, name);
    const std::string ledger_name = existing != nullptr ? existing->name : std::string(name);
    const std::string master = ledger_master_xml(
        ledger_name, existing != nullptr ? "Alter" : "Create", ledger_save_body(parent, gst));
    const auto answer = send_master_import(connection, company, master, runtime);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    // This comes before the import is judged and read back: a master may have been taken even
    // though a later step returns an error, and the caller's cache would then be stale.
    if (masters_taken(*answer)) {
        masters_changed();
    }
    if (auto judged = judge_master_import(*answer, "Could not save ledger " + ledger_name);
        !judged) {
        return std::unexpected(std::move(judged.error()));
    }

    auto saved = read_ledger_settings(connection, company, ledger_name, runtime);
    if (!saved) {
        return std::unexpected(std::move(saved.error()));
    }
    // The outer result tells whether the read worked; an empty inner value means the answer held
    // no such ledger.
    if (!*saved) {
        return std::unexpected("Tally did not save ledger " + ledger_name);
    }
    const records::LedgerSettings& ledger = **saved;
    if (parent && !util::ascii_iequals(ledger.parent, *parent)) {
        return std::unexpected("Tally kept " + ledger.name + " under " + ledger.parent + ", not " +
                               *parent);
    }
    if (gst) {
        if (auto difference = compare_saved_gst(ledger, *gst)) {
            return std::unexpected(std::move(*difference));
        }
    }
    // The settings are moved out here, so the reference to them above must not be read afterwards.
    return SaveLedgerResult{existing != nullptr ? "altered" : "created", std::move(**saved)};
}

}  // namespace zorvane::masters
