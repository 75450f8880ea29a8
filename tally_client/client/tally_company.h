// TallyCompany: one company of the company details collection (CustomCompanyCollection).
// Dates stay texts as TallyPrime writes them. A plain value; an optional text, when
// present, is never empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::tally_client {

struct TallyCompany {
    std::string name;  // never empty
    std::optional<std::string> formal_name;
    std::optional<std::string> guid;
    std::optional<std::string> company_number;
    std::optional<std::string> starting_from;
    std::optional<std::string> books_from;
    std::optional<std::string> audited_upto;
    std::optional<std::string> currency_name;
    std::optional<std::string> email;
    std::optional<std::string> website;
    std::optional<std::string> phone_number;
    std::optional<std::string> fax_number;
    std::vector<std::string> address;
    std::optional<std::string> state_name;
    std::optional<std::string> country_name;
    std::optional<std::string> country_isd_code;
    std::optional<std::string> pincode;
    std::optional<std::string> gst_registration_number;
    std::optional<std::string> gst_registration_type;
    std::optional<std::string> income_tax_number;
    std::optional<bool> is_gst_on;
    std::optional<bool> is_accounting_on;
    std::optional<bool> is_inventory_on;
    std::optional<bool> is_bill_wise_on;
    std::optional<bool> is_payroll_on;
    std::optional<bool> is_security_on;
    std::optional<bool> prev_is_invoicing_on;
    std::optional<bool> prev_is_multi_currency_on;

    friend bool operator==(const TallyCompany&, const TallyCompany&) = default;
};

// The COMPANY elements with a name, in document order. A company whose end tag never comes
// is lost; a fault in the XML ends the reading with the companies completed before it.
// Never fails.
[[nodiscard]] std::vector<TallyCompany> read_company_details(std::string_view answer);

}  // namespace zorvane::tally_client
