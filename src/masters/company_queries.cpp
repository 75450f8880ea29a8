/*
 * Asks TallyPrime about its companies and turns the answers into plain records or one message
 * text. Two routes are used: typed client calls through `call_tally`, whose errors arrive as text,
 * and raw XML requests whose answers are picked apart here by tag. The identity lookup runs from
 * `build_fetch_collection_request` through the two senders to `read_company_identity`. The details
 * lookup makes its two calls on one gateway, the second for the currency label alone. The
 * functions share no state beyond the gateway runtime passed to them.
 */
#include "src/masters/company_queries.h"

#include <utility>

#include "src/masters/gateway_calls.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/xml_escape.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/text.h"
#include "src/util/yyyymmdd.h"
#include "tally_client/client/client_operations.h"
#include "tally_client/client/company_list.h"
#include "tally_client/client/export_envelopes.h"

namespace zorvane::masters {
namespace {

// Appends the name unless one equal to it with ASCII letters folded is there already.
void push_unique_name(std::vector<std::string>& names, std::string name) {
    for (const std::string& known : names) {
        if (util::ascii_iequals(known, name)) {
            return;
        }
    }
    names.push_back(std::move(name));
}

// The first currency that matches the name decides, even when it has neither a mailing name nor an
// expanded symbol; later matches are not looked at. No match gives nullopt, which the caller
// replaces with the currency name.
std::optional<std::string> currency_label(const std::vector<tally_client::TallyCurrency>& currencies,
                                          std::string_view currency_name) {
    for (const tally_client::TallyCurrency& currency : currencies) {
        if (!tally_client::currency_matches(currency, currency_name)) {
            continue;
        }
        if (currency.mailing_name) {
            return currency.mailing_name;
        }
        if (currency.expanded_symbol) {
            return currency.expanded_symbol;
        }
        return currency.name;
    }
    return std::nullopt;
}

// Takes the company by value so that its strings can be moved out; the caller gives up its copy
// with `std::move`.
CompanyDetails company_details_of(tally_client::TallyCompany company) {
    CompanyDetails details;
    details.name = std::move(company.name);
    details.formal_name = std::move(company.formal_name);
    details.currency_name = std::move(company.currency_name);
    details.books_from = std::move(company.books_from);
    details.starting_from = std::move(company.starting_from);
    details.state_name = std::move(company.state_name);
    details.country_name = std::move(company.country_name);
    details.pincode = std::move(company.pincode);
    details.address = std::move(company.address);
    details.gst_registration_number = std::move(company.gst_registration_number);
    details.gst_registration_type = std::move(company.gst_registration_type);
    details.income_tax_number = std::move(company.income_tax_number);
    details.is_gst_on = company.is_gst_on;
    details.is_accounting_on = company.is_accounting_on;
    details.is_inventory_on = company.is_inventory_on;
    // This flag and the invoicing flag below come from source fields with a `prev_` prefix, unlike
    // the other switches, so a rename by pattern would break them.
    details.is_multi_currency_on = company.prev_is_multi_currency_on;
    details.is_bill_wise_on = company.is_bill_wise_on;
    details.is_invoicing_on = company.prev_is_invoicing_on;
    return details;
}

}  // namespace

std::string build_fetch_collection_request(std::string_view company,
                                           std::string_view collection_id,
                                           std::string_view object_type,
                                           std::string_view fetch_list) {
    // The id is escaped once and written in two places, the header's ID and the COLLECTION's NAME.
    // Both must carry the same text, because the header asks for the collection by the name that
    // the inline definition gives it.
    const std::string id = tally::escape_xml_attr(collection_id);
    std::string request;
    request += "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>";
    request += "<TYPE>Collection</TYPE><ID>" + id + "</ID></HEADER>";
    request += "<BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>";
    request += "<SVCURRENTCOMPANY>" + tally::escape_xml_text(company) + "</SVCURRENTCOMPANY>";
    request += "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"" + id + "\">";
    request += "<TYPE>" + tally::escape_xml_text(object_type) + "</TYPE>";
    request += "<FETCH>" + tally::escape_xml_text(fetch_list) + "</FETCH>";
    request += "</COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
    return request;
}

std::expected<std::string, std::string> run_company_details_request(
    const tally::TallyConnection& connection, std::string_view request,
    tally::GatewayRuntime& runtime) {
    return tally::run_raw_request(connection, request, tally::report_timeout, "company_details",
                                  runtime);
}

std::expected<std::vector<std::string>, std::string> run_company_details_requests(
    const tally::TallyConnection& connection, std::string_view company,
    std::initializer_list<FetchCollection> collections, tally::GatewayRuntime& runtime) {
    std::vector<std::string> answers;
    // The answers keep the order of the collections, so a caller can match them by position. On a
    // failure the answers gathered so far are dropped and the error alone is returned.
    for (const FetchCollection& collection : collections) {
        auto answer = run_company_details_request(
            connection,
            build_fetch_collection_request(company, collection.id, collection.type, collection.fetch),
            runtime);
        if (!answer) {
            return std::unexpected(std::move(answer.error()));
        }
        answers.push_back(std::move(*answer));
    }
    return answers;
}

std::expected<bool, std::string> tally_test_connection_blocking(
    const tally::TallyConnection& connection, tally::GatewayRuntime& runtime) {
    auto gateway = open_gateway(connection, tally::master_timeout, "tally_test_connection");
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    return call_tally(*gateway, "test_connection", tally_client::ping_tally, runtime);
}

std::vector<std::string> read_company_names(std::string_view answer) {
    std::vector<std::string> names;
    // Names pass through `push_unique_name` as they are found, so "Acme", "ACME", "Beta" in the
    // answer gives "Acme", "Beta". Each name is compared with all those kept, which suits a short
    // list.
    tally_client::visit_company_names(answer, [&](std::string name) {
        push_unique_name(names, std::move(name));
        return true;
    });
    return names;
}

std::expected<std::vector<std::string>, std::string> tally_list_companies_blocking(
    const tally::TallyConnection& connection, tally::GatewayRuntime& runtime) {
    auto gateway = open_gateway(connection, tally::master_timeout, "tally_list_companies");
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    const auto request = tally_client::build_company_list_request();
    if (!request) {
        return std::unexpected(tally_client::describe_tally_error(request.error()));
    }
    // The raw request fails with a client error value instead of text, so it is put into words
    // here, as is a failure to build the request.
    const auto answer = tally::run_raw_tally_request(*gateway, *request, runtime);
    if (!answer) {
        return std::unexpected(tally_client::describe_tally_error(answer.error()));
    }
    return read_company_names(*answer);
}

std::expected<std::optional<CompanyDetails>, std::string> tally_get_company_details_blocking(
    const tally::TallyConnection& connection, tally::GatewayRuntime& runtime) {
    auto gateway = open_gateway(connection, tally::master_timeout, "tally_get_company_details");
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    auto company = call_tally(*gateway, "get_company_details",
                              tally_client::get_current_company_details, runtime);
    if (!company) {
        return std::unexpected(std::move(company.error()));
    }
    // The call succeeded but found no company: this is an empty value, not an error, so callers
    // must check both layers of the result.
    if (!*company) {
        return std::optional<CompanyDetails>{};
    }
    CompanyDetails details = company_details_of(std::move(**company));
    // Without a currency name there is nothing to look up, so the second gateway call is skipped
    // and the label stays unset.
    if (details.currency_name) {
        // A currency list that cannot be read costs only the readable label.
        const auto currencies =
            call_tally(*gateway, "get_currencies", tally_client::get_currencies, runtime);
        std::optional<std::string> label;
        if (currencies) {
            label = currency_label(*currencies, *details.currency_name);
        }
        // The label falls back to the currency name both when the list could not be read and when
        // nothing in it matched, so it is set whenever a currency name is.
        details.currency_label = label ? std::move(label) : details.currency_name;
    }
    return std::optional<CompanyDetails>(std::move(details));
}

std::expected<CompanyIdentity, std::string> read_company_identity(std::string_view answer,
                                                                  std::string_view company) {
    // This is a view into the caller's `company`, used for the comparison and again in the error
    // message.
    const std::string_view wanted = util::trim_unicode_whitespace(company);
    for (const std::string_view element : tally::xml_tag_bodies(answer, "COMPANY")) {
        // The name is taken from the NAME attribute first; a NAME child element is used when the
        // attribute is missing.
        auto name = tally::xml_attribute_value(element, "NAME");
        if (!name) {
            name = tally::xml_first_tag_text(element, "NAME");
        }
        if (!name || !util::ascii_iequals(util::trim_unicode_whitespace(*name), wanted)) {
            continue;
        }
        const auto guid = tally::xml_first_tag_text(element, "GUID");
        const auto books_from = tally::xml_first_tag_text(element, "BOOKSFROM");
        // Both values are needed before an identity is returned; a GUID without a valid date is
        // treated like no identity at all.
        if (guid && books_from) {
            if (const auto date = util::check_yyyymmdd(*books_from, "BOOKSFROM")) {
                // The eight digits are cut into year, month and day, so "20240401" becomes
                // "2024-04-01".
                std::string written(date->substr(0, 4));
                written.append("-").append(date->substr(4, 2)).append("-").append(date->substr(6, 2));
                return CompanyIdentity{*guid, std::move(written)};
            }
        }
        // The first company with the wanted name settles the matter. If its GUID or date is
        // missing or unusable, the loop ends here and the error below is returned, without trying
        // a later element of the same name.
        break;
    }
    std::string message = "Tally did not return the GUID and books-from date of \"";
    message.append(wanted).append("\".");
    return std::unexpected(std::move(message));
}

std::expected<CompanyIdentity, std::string> tally_get_company_identity_blocking(
    const tally::TallyConnection& connection, std::string_view company,
    tally::GatewayRuntime& runtime) {
    const auto answers = run_company_details_requests(
        connection, company, {{"VorlanCompanyGuid", "Company", "Name, GUID, BooksFrom"}}, runtime);
    if (!answers) {
        return std::unexpected(answers.error());
    }
    // `front` is valid because one collection was asked for and a successful run holds one answer
    // per collection.
    return read_company_identity(answers->front(), company);
}

}  // namespace zorvane::masters
