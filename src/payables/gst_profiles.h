// The two GST profiles a purchase voucher is written with: the supplier's (registration,
// state, GSTIN, mailing details, and the place of supply, which is the company's own state)
// and the company's own (name, the GSTIN of the tax unit in its state, address details),
// each reduced from TallyPrime's exports to a small record whose texts are trimmed and absent
// rather than empty. Also the mapping from a GST head code to TallyPrime's duty head.
//
// The fetches act on the connection they are handed and keep nothing; each export goes
// through the export runner (120 s) in turn. A failed export ends the fetch with its text;
// an answer without the expected elements only leaves fields absent.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::payables {

struct CompanyGstProfile {
    std::optional<std::string> name;
    std::optional<std::string> gstin;
    std::optional<std::string> pincode;
    std::optional<std::string> state;
    std::optional<std::string> country;
    std::optional<std::string> income_tax_number;

    friend bool operator==(const CompanyGstProfile&, const CompanyGstProfile&) = default;
};

struct SupplierGstDetails {
    std::vector<std::string> address_lines;
    std::optional<std::string> registration_type;
    std::optional<std::string> state;
    std::optional<std::string> place_of_supply;
    std::optional<std::string> gstin;
    std::optional<std::string> mailing_name;
    std::optional<std::string> pincode;
    std::optional<std::string> income_tax_number;

    friend bool operator==(const SupplierGstDetails&, const SupplierGstDetails&) = default;
};

// The "PayableBuyer" companies and the "PayableBuyerGst" tax units (those with a GSTIN): the
// company of that name and the GSTIN of its unit in the company's own state (the states
// compared exactly), else of the first unit.
[[nodiscard]] std::expected<CompanyGstProfile, std::string> fetch_company_gst_profile(
    const tally::TallyConnection& connection, std::string_view company,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The Object export of the supplier ledger and the "PayableCompanyState" companies. The last
// GST registration and the last mailing entry count, whatever their dates; the state falls
// back from the registration to the mailing details to `fallback_state`.
[[nodiscard]] std::expected<SupplierGstDetails, std::string> fetch_supplier_gst_details(
    const tally::TallyConnection& connection, std::string_view company,
    std::string_view supplier_ledger, std::optional<std::string_view> fallback_state,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The first element whose NAME attribute equals the trimmed name (ASCII case aside); the
// first element when the name is blank; nothing when none matches.
[[nodiscard]] std::optional<std::string_view> find_element_by_name_attr(
    const std::vector<std::string_view>& elements, std::string_view name);

// The decoded, trimmed ADDRESS text of one element; nothing when missing or blank.
[[nodiscard]] std::optional<std::string> extract_address_line(std::string_view element);

// The lines `extract_address_line` keeps, in order.
[[nodiscard]] std::vector<std::string> collect_address_lines(
    const std::vector<std::string_view>& address_elements);

// TallyPrime's duty head of a GST head code ("cgst" Central Tax, "sgst" and "utgst" State
// Tax, "igst" Integrated Tax; trimmed, ASCII case aside), or nothing.
[[nodiscard]] std::optional<std::string_view> is_gst_head_name(std::string_view head);

}  // namespace zorvane::payables
