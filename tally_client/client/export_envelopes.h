// The Export requests through which the client reads from TallyPrime: the report export,
// four collection exports that define their collection inline (company details, vouchers,
// currencies, the company list), and a generic builder driven by JSON objects (group and
// ledger lists). Each builder returns the whole one-line request text; none sends or
// resolves anything. Pure functions; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally_client/client/request_writer.h"
#include "tally_client/client/tally_sdk_error.h"

namespace zorvane::tally_client {

using RequestText = std::expected<std::string, TallySdkError>;

// Opens ENVELOPE and writes the whole HEADER: VERSION "1", TALLYREQUEST, TYPE, ID.
void write_export_header(RequestWriter& writer, std::string_view tally_request,
                         std::string_view type, std::string_view id);

// "Balance Sheet", "Trial Balance", "Profit and Loss": TALLYREQUEST "Export", TYPE "Data".
// Dates are YYYYMMDD or DD-Mon-YYYY; a date in any other form is a Validation error.
[[nodiscard]] RequestText build_report_export_request(std::string_view report_name,
                                                      std::optional<std::string_view> from_date,
                                                      std::optional<std::string_view> to_date,
                                                      std::optional<std::string_view> company,
                                                      bool explode);

[[nodiscard]] RequestText build_company_details_request(std::optional<std::string_view> company);

// An absent from date means 01-Jan-1900, an absent to date 31-Dec-9999.
[[nodiscard]] RequestText build_voucher_collection_request(
    std::optional<std::string_view> from_date, std::optional<std::string_view> to_date,
    std::optional<std::string_view> company);

[[nodiscard]] RequestText build_currency_collection_request(
    std::optional<std::string_view> company);

// The company's voucher types with NAME, PARENT and RESERVEDNAME.
[[nodiscard]] RequestText build_voucher_type_collection_request(
    std::optional<std::string_view> company);

// The company's ledgers with NAME, TAXTYPE and GSTDUTYHEAD: what tells a tax ledger.
[[nodiscard]] RequestText build_ledger_tax_collection_request(
    std::optional<std::string_view> company);

// Never carries a company: it is how the current company is found.
[[nodiscard]] RequestText build_company_list_request();

// The ID follows the kind: "group", "ledger" and "company" (any case) keep the kind as given,
// "voucher" gives "DayBook" and drops any FETCHLIST option, anything else "List of {kind}s".
// Options become static variables in key order, except FETCHLIST, which becomes its own
// element tree when it is an object.
[[nodiscard]] RequestText build_export_request(std::string_view type, std::string_view kind,
                                               const std::optional<nlohmann::json>& options);

// The envelope of the generic builder: header members as map elements in key order; the
// body's DESC (STATICVARIABLES, TDL > TDLMESSAGE, FETCHLIST) and DATA when present.
[[nodiscard]] RequestText write_request_map(const nlohmann::json& header,
                                            const std::optional<nlohmann::json>& body);

}  // namespace zorvane::tally_client
