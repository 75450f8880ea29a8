/*
 * Runs the company, currency and master operations by chaining the client's send helpers with the
 * envelope builders and answer readers. The list operations pass a builder to
 * send_request_for_current_company, which hands it the company; master imports build their XML
 * first and pass it to send_with_current_company. Each step's std::expected is checked before its
 * value is used, and an error is moved on to the caller.
 */
#include "tally_client/client/client_operations.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "src/util/text.h"
#include "tally_client/client/current_company.h"
#include "tally_client/client/export_envelopes.h"
#include "tally_client/client/import_envelopes.h"

namespace zorvane::tally_client {
namespace {

// The Group or Ledger collection with each master's NAME and PARENT.
std::expected<std::string, TallySdkError> export_master_collection(const TallyClient& client,
                                                                   std::string_view kind) {
    // The send helper supplies the company to this builder. The captured kind is only a view, and
    // both callers pass string literals, so it stays valid.
    return send_request_for_current_company(
        client, [kind](std::optional<std::string_view> company) {
            nlohmann::json variables = nlohmann::json::object();
            // These braces make the object {"FETCH": ["NAME", "PARENT"]}: nlohmann reads a list of
            // string-keyed pairs as an object and a list of plain strings as an array.
            variables["FETCHLIST"] = {{"FETCH", {"NAME", "PARENT"}}};
            // Without a known company the variable is left out rather than sent empty.
            if (company) {
                variables["SVCURRENTCOMPANY"] = *company;
            }
            return build_export_request("COLLECTION", kind, variables);
        });
}

}  // namespace

std::expected<bool, TallySdkError> ping_tally(const TallyClient& client) {
    // Any readable 2xx answer means TallyPrime is there; what it says does not matter.
    auto answer = send_company_list_request(client);
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    return true;
}

std::expected<std::string, TallySdkError> import_xml(const TallyClient& client,
                                                     std::string request_xml) {
    return send_with_current_company(client, std::move(request_xml));
}

std::expected<std::vector<TallyCompany>, TallySdkError> list_company_details(
    const TallyClient& client) {
    // The builder is passed uncalled because the company it needs comes from the helper.
    auto answer = send_request_for_current_company(client, build_company_details_request);
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    return read_company_details(*answer);
}

std::expected<std::optional<TallyCompany>, TallySdkError> get_current_company_details(
    const TallyClient& client) {
    auto current = resolve_current_company(client);
    if (!current) {
        return std::unexpected(std::move(current.error()));
    }
    auto companies = list_company_details(client);
    if (!companies) {
        return std::unexpected(std::move(companies.error()));
    }
    // The outer std::expected was checked above; this tests the optional inside it, so an unknown
    // company is not an error.
    if (!*current) {
        // Calling front() on an empty vector is undefined, so an empty list gives an empty
        // optional inside a successful result.
        if (companies->empty()) {
            return std::optional<TallyCompany>{};
        }
        return std::optional<TallyCompany>(std::move(companies->front()));
    }
    // The named company or none: another company is never offered in its place.
    for (TallyCompany& company : *companies) {
        // The first match is taken, so of two companies whose names differ in ASCII case alone the
        // earlier one wins.
        if (util::ascii_iequals(company.name, **current)) {
            return std::optional<TallyCompany>(std::move(company));
        }
    }
    return std::optional<TallyCompany>{};
}

std::expected<std::vector<TallyGroup>, TallySdkError> get_groups(const TallyClient& client) {
    auto answer = export_master_collection(client, "Group");
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    return read_groups(*answer);
}

std::expected<std::vector<TallyLedger>, TallySdkError> get_ledgers(const TallyClient& client) {
    auto answer = export_master_collection(client, "Ledger");
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    return read_ledgers(*answer);
}

std::expected<std::vector<TallyCurrency>, TallySdkError> get_currencies(const TallyClient& client) {
    auto answer = send_request_for_current_company(client, build_currency_collection_request);
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    return read_currencies(*answer);
}

std::expected<ImportResult, TallySdkError> create_group(const TallyClient& client,
                                                        const TallyGroupMaster& group) {
    if (auto valid = validate_group_master(group); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    // The builder reports errors of its own, apart from the validation above, so its result is
    // checked before it is moved into the send.
    auto request = build_group_import_request(group_master_to_map(group));
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    return send_master_import(client, std::move(*request));
}

std::expected<ImportResult, TallySdkError> create_ledger(const TallyClient& client,
                                                         const TallyLedgerMaster& ledger) {
    if (auto valid = validate_ledger_master(ledger); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    auto request = build_ledger_import_request(ledger_master_to_map(ledger));
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    return send_master_import(client, std::move(*request));
}

// Shared last stage of create_group and create_ledger, also open to callers with their own import
// XML. A failed send returns before the reader sees anything.
std::expected<ImportResult, TallySdkError> send_master_import(const TallyClient& client,
                                                              std::string request_xml) {
    auto answer = send_with_current_company(client, std::move(request_xml));
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    return read_import_result(*answer);
}

}  // namespace zorvane::tally_client
