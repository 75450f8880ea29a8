/*
 * Reads the GST details of the company and of a supplier out of TallyPrime's exports. Each fetch
 * makes two exports in turn, cuts the answers into string views, picks one element of each kind
 * and copies its texts into the record it returns. The views point into the answer texts, so an
 * answer must stay in scope until the last field is read from it. Where a detail can stand in
 * several places, the sources are tried in a fixed order and the first one with a text wins.
 */
#include "src/payables/gst_profiles.h"

#include "src/masters/ledger_settings.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/text.h"

namespace zorvane::payables {
namespace {

// The text of the first element of that name, trimmed and decoded; nothing when blank.
std::optional<std::string> text_of(std::optional<std::string_view> element, std::string_view tag) {
    return element ? tally::xml_first_tag_text(*element, tag) : std::nullopt;
}

// The last element in the order of the answer; dates inside the elements are not looked at.
std::optional<std::string_view> last_plain_element(std::string_view text, std::string_view tag) {
    const auto elements = tally::xml_plain_elements(text, tag);
    return elements.empty() ? std::nullopt : std::optional(elements.back());
}

std::optional<std::string_view> first_of(const std::vector<std::string_view>& elements) {
    return elements.empty() ? std::nullopt : std::optional(elements.front());
}

// Both arguments are worked out before the call, so the second source is read even when the first
// has a text. Chained calls give an order of preference.
std::optional<std::string> or_else(std::optional<std::string> first,
                                   std::optional<std::string> second) {
    return first ? std::move(first) : std::move(second);
}

}  // namespace

std::optional<std::string_view> find_element_by_name_attr(
    const std::vector<std::string_view>& elements, std::string_view name) {
    const std::string_view wanted = util::trim_unicode_whitespace(name);
    if (wanted.empty()) {
        return first_of(elements);
    }
    // The loop ends at the first match, so of two elements with the same name the earlier one
    // counts. An element without a NAME attribute is passed over.
    for (const std::string_view element : elements) {
        const auto element_name = tally::xml_attribute_value(element, "NAME");
        if (element_name && util::ascii_iequals(*element_name, wanted)) {
            return element;
        }
    }
    return std::nullopt;
}

std::optional<std::string> extract_address_line(std::string_view element) {
    return tally::xml_first_tag_text(element, "ADDRESS");
}

std::vector<std::string> collect_address_lines(
    const std::vector<std::string_view>& address_elements) {
    std::vector<std::string> lines;
    for (const std::string_view element : address_elements) {
        if (auto line = extract_address_line(element)) {
            lines.push_back(std::move(*line));
        }
    }
    return lines;
}

std::optional<std::string_view> is_gst_head_name(std::string_view head) {
    const std::string code = util::ascii_lower(util::trim_unicode_whitespace(head));
    if (code == "cgst") {
        return "Central Tax";
    }
    if (code == "sgst" || code == "utgst") {
        return "State Tax";
    }
    if (code == "igst") {
        return "Integrated Tax";
    }
    return std::nullopt;
}

std::expected<CompanyGstProfile, std::string> fetch_company_gst_profile(
    const tally::TallyConnection& connection, std::string_view company,
    tally::GatewayRuntime& runtime) {
    // No filter is sent with this request, so the answer can hold several companies and the right
    // one is picked by name below.
    const auto companies = tally::run_export_request(
        connection,
        tally::build_collection_request(
            company, "PayableBuyer", "Company",
            "Name, BasicCompanyFormalName, StateName, Pincode, IncomeTaxNumber, CountryName",
            std::nullopt),
        runtime);
    if (!companies) {
        return std::unexpected(companies.error());
    }
    // The chosen view outlives the temporary vector because it points into the text of
    // `companies`. When no company matches, it stays empty: the fields read from it are absent,
    // and with no state to compare, the first tax unit is taken.
    const auto element =
        find_element_by_name_attr(tally::xml_tag_bodies(*companies, "COMPANY"), company);
    const auto state = text_of(element, "STATENAME");
    const auto units = tally::run_export_request(
        connection,
        tally::build_collection_request(company, "PayableBuyerGst", "TaxUnit",
                                        "Name, GSTRegNumber, StateName",
                                        "NOT $$IsEmpty:$GSTRegNumber"),
        runtime);
    if (!units) {
        return std::unexpected(units.error());
    }
    const std::vector<std::string_view> tax_units = tally::xml_tag_bodies(*units, "TAXUNIT");
    std::optional<std::string_view> chosen;
    if (state) {
        for (const std::string_view unit : tax_units) {
            // The state is known to be present here, so a unit without a STATENAME cannot match.
            // With a company in Kerala and units in Goa and Kerala, in that order, the second unit
            // is chosen and the loop stops.
            if (tally::xml_first_tag_text(unit, "STATENAME") == state) {
                chosen = unit;
                break;
            }
        }
    }
    // The first unit's GSTIN can belong to another state than `profile.state`, which is still the
    // company's own.
    if (!chosen) {
        chosen = first_of(tax_units);
    }
    CompanyGstProfile profile;
    // The formal name is preferred; the NAME attribute, trimmed, stands in when the formal name is
    // missing or blank.
    profile.name =
        or_else(text_of(element, "BASICCOMPANYFORMALNAME"),
                element ? util::trimmed_text_or_none(tally::xml_attribute_value(*element, "NAME"))
                        : std::nullopt);
    profile.gstin = text_of(chosen, "GSTREGNUMBER");
    profile.pincode = text_of(element, "PINCODE");
    profile.state = state;
    profile.country = text_of(element, "COUNTRYNAME");
    profile.income_tax_number = text_of(element, "INCOMETAXNUMBER");
    return profile;
}

std::expected<SupplierGstDetails, std::string> fetch_supplier_gst_details(
    const tally::TallyConnection& connection, std::string_view company,
    std::string_view supplier_ledger, std::optional<std::string_view> fallback_state,
    tally::GatewayRuntime& runtime) {
    const auto answer = tally::run_export_request(
        connection,
        masters::object_export_request("Ledger", company, supplier_ledger,
                                       {"Name", "GSTRegistrationType", "LedMailingDetails",
                                        "LedGSTRegDetails", "PartyGSTIN", "IncomeTaxNumber"}),
        runtime);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    // Without a LEDGER element the rest works on an empty text, so the supplier's fields come out
    // absent and only the fallback state and the place of supply can still be filled.
    const std::string_view ledger = first_of(tally::xml_tag_bodies(*answer, "LEDGER")).value_or("");
    const auto registration = last_plain_element(ledger, "LEDGSTREGDETAILS.LIST");
    const auto mailing = last_plain_element(ledger, "LEDMAILINGDETAILS.LIST");

    SupplierGstDetails details;
    details.registration_type = or_else(text_of(registration, "GSTREGISTRATIONTYPE"),
                                        tally::xml_first_tag_text(ledger, "GSTREGISTRATIONTYPE"));
    // The view is copied into a string for the trimming helper. A blank fallback counts as none,
    // so the state is never set to an empty text from here.
    const auto fallback = util::trimmed_text_or_none(
        fallback_state.transform([](std::string_view text) { return std::string(text); }));
    details.state =
        or_else(or_else(text_of(registration, "STATE"), text_of(mailing, "STATE")), fallback);

    // The supplier's details are already read at this point, but a failure of this second export
    // still fails the whole fetch; no partly filled record is returned.
    const auto companies = tally::run_export_request(
        connection,
        tally::build_collection_request(company, "PayableCompanyState", "Company",
                                        "Name, StateName", std::nullopt),
        runtime);
    if (!companies) {
        return std::unexpected(companies.error());
    }
    details.place_of_supply =
        text_of(find_element_by_name_attr(tally::xml_tag_bodies(*companies, "COMPANY"), company),
                "STATENAME");
    // The GSTIN of the chosen registration entry goes before the PARTYGSTIN of the ledger itself,
    // the same order as for the registration type.
    details.gstin =
        or_else(text_of(registration, "GSTIN"), tally::xml_first_tag_text(ledger, "PARTYGSTIN"));
    if (mailing) {
        // Only the first address list of the chosen mailing entry is used, and the plain-element
        // reader is asked only when the other one finds no list. Without a mailing entry or a
        // list, the address lines stay empty.
        auto address_list = first_of(tally::xml_tag_bodies(*mailing, "ADDRESS.LIST"));
        if (!address_list) {
            address_list = first_of(tally::xml_plain_elements(*mailing, "ADDRESS.LIST"));
        }
        if (address_list) {
            details.address_lines =
                collect_address_lines(tally::xml_plain_elements(*address_list, "ADDRESS"));
        }
    }
    details.mailing_name = text_of(mailing, "MAILINGNAME");
    details.pincode = text_of(mailing, "PINCODE");
    details.income_tax_number = tally::xml_first_tag_text(ledger, "INCOMETAXNUMBER");
    return details;
}

}  // namespace zorvane::payables
