/*
 * Finds the company a request should address and sends requests on its behalf. Resolution looks in
 * the client's cache first and otherwise sends the company-list request, storing what it finds, so
 * later calls on the same client skip that round trip. Import Data requests get the name spliced
 * into their finished text, while export requests receive it earlier, as an argument to their
 * builder. Both routes meet in send_with_current_company, and each step hands the first error
 * straight back.
 */
#include "tally_client/client/current_company.h"

#include <string_view>
#include <utility>

#include "tally_client/client/answer_refusal.h"
#include "tally_client/client/company_list.h"
#include "tally_client/client/export_envelopes.h"
#include "tally_client/client/request_writer.h"

namespace zorvane::tally_client {

std::expected<std::string, TallySdkError> send_company_list_request(const TallyClient& client) {
    auto request = build_company_list_request();
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    return send_tally_request(client, *request);
}

std::expected<std::optional<std::string>, TallySdkError> resolve_current_company(
    const TallyClient& client) {
    if (auto cached = client.cached_company()) {
        return cached;
    }
    auto answer = send_company_list_request(client);
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    // A refused list is not a TallyPrime without companies.
    if (auto refusal = export_answer_refusal(*answer)) {
        return std::unexpected(std::move(*refusal));
    }
    // An empty optional here means the list was answered but named no company, which is a success
    // and not an error; callers decide whether they can go on without a name.
    std::optional<std::string> company = read_company_list(*answer);
    if (company) {
        client.store_company(*company);
    }
    return company;
}

std::expected<std::string, TallySdkError> inject_current_company(const TallyClient& client,
                                                                 std::string request) {
    constexpr std::string_view import_marker = "<TALLYREQUEST>Import Data</TALLYREQUEST>";
    constexpr std::string_view description_close = "</REQUESTDESC>";
    if (request.find("<SVCURRENTCOMPANY>") != std::string::npos ||
        request.find(import_marker) == std::string::npos) {
        return request;
    }
    auto company = resolve_current_company(client);
    if (!company) {
        return std::unexpected(std::move(company.error()));
    }
    // This tests for an absent name, not an empty one: a cached empty string passes and is
    // injected as an empty SVCURRENTCOMPANY.
    if (!*company) {
        return std::unexpected(TallySdkError::validation(std::string(kNoActiveCompanyMessage)));
    }
    // The position is taken before anything is inserted, so the block lands just inside the
    // closing tag, after what REQUESTDESC already holds.
    const std::size_t close = request.find(description_close);
    if (request.find("<REQUESTDESC>") == std::string::npos || close == std::string::npos) {
        return request;
    }
    std::string variables = "<STATICVARIABLES><SVCURRENTCOMPANY>";
    variables.append(escape_xml_min(**company));
    variables.append("</SVCURRENTCOMPANY></STATICVARIABLES>");
    request.insert(close, variables);
    return request;
}

std::expected<std::string, TallySdkError> send_with_current_company(const TallyClient& client,
                                                                    std::string request) {
    auto injected = inject_current_company(client, std::move(request));
    if (!injected) {
        return std::unexpected(std::move(injected.error()));
    }
    return send_tally_request(client, *injected);
}

std::expected<std::string, TallySdkError> send_request_for_current_company(
    const TallyClient& client, const RequestForCompany& build) {
    auto company = resolve_current_company(client);
    if (!company) {
        return std::unexpected(std::move(company.error()));
    }
    // The view handed to the builder points into company, which stays alive until the function
    // returns.
    auto request = build(*company ? std::optional<std::string_view>(**company) : std::nullopt);
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    // A built request without the Import Data marker passes through injection unchanged, so the
    // builder itself must write the company.
    auto answer = send_with_current_company(client, std::move(*request));
    if (answer) {
        if (auto refusal = export_answer_refusal(*answer)) {
            return std::unexpected(std::move(*refusal));
        }
    }
    return answer;
}

}  // namespace zorvane::tally_client
