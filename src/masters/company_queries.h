// What the user interface asks about the TallyPrime it is connected to: whether TallyPrime
// answers, which companies are open, the details of a company with a readable currency
// label, and the GUID and books-from date that identify a company. Also the small inline
// collection envelope and its long-time-out sender that the TDS and party-ledger lookups
// share.
//
// The blocking bodies run on the command's own thread with their own connection copy; every
// TallyPrime call passes the gateway queue. Each answers its value or one message text.
#pragma once

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/masters_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

using records::CompanyDetails;
using records::CompanyIdentity;

// An Export request of one inline collection with its TYPE and FETCH list only: no filter,
// SVCURRENTCOMPANY always written. The collection id is escaped as an attribute value (in
// the header's ID as well), the other texts as element text.
[[nodiscard]] std::string build_fetch_collection_request(std::string_view company,
                                                         std::string_view collection_id,
                                                         std::string_view object_type,
                                                         std::string_view fetch_list);

// Sends such a request unchanged under the operation "company_details" with 120 s.
[[nodiscard]] std::expected<std::string, std::string> run_company_details_request(
    const tally::TallyConnection& connection, std::string_view request,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// One inline collection: its id, object type and fetch list.
struct FetchCollection {
    std::string_view id;
    std::string_view type;
    std::string_view fetch;
};

// The answers of the collections for `company`, asked one after the other with
// `run_company_details_request`; the first failure ends the run and the later collections are
// not asked for.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> run_company_details_requests(
    const tally::TallyConnection& connection, std::string_view company,
    std::initializer_list<FetchCollection> collections,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// True once TallyPrime answers the company-list request (30 s); never false: a failure is
// the error's display text.
[[nodiscard]] std::expected<bool, std::string> tally_test_connection_blocking(
    const tally::TallyConnection& connection,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The names of the company-list answer in TallyPrime's order, without repeats that differ
// only in ASCII letter case (the first form stays). An answer that breaks off gives the
// names read up to the fault.
[[nodiscard]] std::vector<std::string> read_company_names(std::string_view answer);

// The company list (30 s), read with `read_company_names`.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> tally_list_companies_blocking(
    const tally::TallyConnection& connection,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The details of the connection's company (or of the one TallyPrime resolves when the
// connection names none), none when TallyPrime has no such company. The currency label is
// the matching currency's mailing name, else its expanded symbol, else its name; the
// currency name itself when the currencies cannot be read or none matches (30 s each).
[[nodiscard]] std::expected<std::optional<CompanyDetails>, std::string>
tally_get_company_details_blocking(
    const tally::TallyConnection& connection,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The identity of `company` in an answer of the "VorlanCompanyGuid" collection: the first
// COMPANY element (with attributes) whose trimmed name equals the trimmed company, ASCII
// case aside, with its GUID and an eight-digit BOOKSFROM written YYYY-MM-DD. Otherwise
// "Tally did not return the GUID and books-from date of \"{company}\".".
[[nodiscard]] std::expected<CompanyIdentity, std::string> read_company_identity(
    std::string_view answer, std::string_view company);

// One "VorlanCompanyGuid" collection for `company` (already trimmed), 120 s.
[[nodiscard]] std::expected<CompanyIdentity, std::string> tally_get_company_identity_blocking(
    const tally::TallyConnection& connection, std::string_view company,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::masters
