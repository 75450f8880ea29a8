/*
 * Turns a company answer into a list of TallyCompany values. read_company_details hands the answer
 * to read_named_records with two callbacks: apply_text, which files one element's text into the
 * company being built, and a lambda that moves a company handed to it into the result. Two tables
 * pair element names with members of TallyCompany, so a plain text or yes/no element needs only a
 * row there, while elements with merging rules are handled first in apply_text.
 */
#include "tally_client/client/tally_company.h"

#include <string>

#include "tally_client/client/answer_reading.h"
#include "tally_client/client/answer_values.h"

namespace zorvane::tally_client {
namespace {

using TextField = std::optional<std::string> TallyCompany::*;
using FlagField = std::optional<bool> TallyCompany::*;

// The member pointer lets one loop fill different fields. Rows may share a field, as FAXNUMBER and
// CMPFAXNUMBER do; the later usable text then wins.
struct TextElement {
    std::string_view element;
    TextField field;
};

struct FlagElement {
    std::string_view element;
    FlagField field;
};

// Elements whose text replaces the field. NAME, ADDRESS and PRIORSTATENAME have rules of
// their own (see apply_text).
constexpr TextElement text_elements[] = {
    {"BASICCOMPANYFORMALNAME", &TallyCompany::formal_name},
    {"GUID", &TallyCompany::guid},
    {"COMPANYNUMBER", &TallyCompany::company_number},
    {"STARTINGFROM", &TallyCompany::starting_from},
    {"BOOKSFROM", &TallyCompany::books_from},
    {"AUDITEDUPTO", &TallyCompany::audited_upto},
    {"CURRENCYNAME", &TallyCompany::currency_name},
    {"EMAIL", &TallyCompany::email},
    {"WEBSITE", &TallyCompany::website},
    {"PHONENUMBER", &TallyCompany::phone_number},
    {"FAXNUMBER", &TallyCompany::fax_number},
    {"CMPFAXNUMBER", &TallyCompany::fax_number},
    {"STATENAME", &TallyCompany::state_name},
    {"COUNTRYNAME", &TallyCompany::country_name},
    {"COUNTRYISDCODE", &TallyCompany::country_isd_code},
    {"PINCODE", &TallyCompany::pincode},
    {"GSTREGISTRATIONNUMBER", &TallyCompany::gst_registration_number},
    {"GSTREGISTRATIONTYPE", &TallyCompany::gst_registration_type},
    {"INCOMETAXNUMBER", &TallyCompany::income_tax_number},
};

constexpr FlagElement flag_elements[] = {
    {"ISGSTON", &TallyCompany::is_gst_on},
    {"ISACCOUNTINGON", &TallyCompany::is_accounting_on},
    {"ISINVENTORYON", &TallyCompany::is_inventory_on},
    {"ISBILLWISEON", &TallyCompany::is_bill_wise_on},
    {"ISPAYROLLON", &TallyCompany::is_payroll_on},
    {"ISSECURITYON", &TallyCompany::is_security_on},
    {"PREVISINVOICINGON", &TallyCompany::prev_is_invoicing_on},
    {"PREVISMULTICURRENCYON", &TallyCompany::prev_is_multi_currency_on},
};

void apply_text(TallyCompany& company, std::string_view element, std::string_view raw) {
    // Deferred so that usable_text runs only once an element has matched and its text is wanted.
    const auto take = [&] { return usable_text(raw); };
    if (element == "NAME") {
        // The first usable name stays; a later NAME cannot overwrite it.
        if (company.name.empty()) {
            if (auto text = take()) {
                company.name = std::move(*text);
            }
        }
        return;
    }
    if (element == "ADDRESS") {
        // Repeated ADDRESS elements add up as lines, in the order they are applied.
        if (auto text = take()) {
            company.address.push_back(std::move(*text));
        }
        return;
    }
    if (element == "PRIORSTATENAME") {
        // Only a fallback: STATENAME replaces this value if it comes later, and blocks it if it
        // came earlier.
        if (!company.state_name) {
            company.state_name = take();
        }
        return;
    }
    for (const auto& [name, field] : text_elements) {
        if (element == name) {
            // Without usable text the field keeps what an earlier element gave it.
            if (auto text = take()) {
                company.*field = std::move(text);
            }
            return;
        }
    }
    // An element found in neither table leaves the company unchanged.
    for (const auto& [name, field] : flag_elements) {
        if (element == name) {
            if (auto text = take()) {
                company.*field = parse_yes_no(*text);
            }
            return;
        }
    }
}

}  // namespace

std::vector<TallyCompany> read_company_details(std::string_view answer) {
    std::vector<TallyCompany> companies;
    read_named_records<TallyCompany>(answer, "COMPANY", apply_text, [&](TallyCompany company) {
        companies.push_back(std::move(company));
    });
    return companies;
}

}  // namespace zorvane::tally_client
