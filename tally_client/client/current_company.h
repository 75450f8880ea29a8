// Which company a request addresses, and putting that company into Import Data requests.
//
// The company lives in the client's cache (TallyClient::cached_company): pre-filled from the
// configuration, else filled by the first resolution that finds one, then fixed for the
// life of the client. A resolution that finds none is not remembered, so the next one asks
// TallyPrime again. The cache lock is taken only to read or store the name, never while a
// request is in flight: two threads resolving at once on one client may both ask, and the
// later store wins. Both functions block the calling thread while they send.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tally_client/client/tally_client.h"
#include "tally_client/client/tally_sdk_error.h"

namespace zorvane::tally_client {

// The failure of an Import Data request when no company is configured and none is loaded.
inline constexpr std::string_view kNoActiveCompanyMessage =
    "No active Tally company is available. Load a company in Tally or set "
    "`current_company`/`TALLY_COMPANY`.";

// Builds the company-list request and sends it as it is: it names no company and is never
// injected, since it is how the company is found. Returns the answer text.
[[nodiscard]] std::expected<std::string, TallySdkError> send_company_list_request(
    const TallyClient& client);

// The cached company (a configured one is used as given, untrimmed, even when empty), else
// the first company of TallyPrime's company list, which is then cached; nothing when the
// list names none. Errors are those of sending the company-list request, and TallyPrime's
// refusal of it (export_answer_refusal).
[[nodiscard]] std::expected<std::optional<std::string>, TallySdkError> resolve_current_company(
    const TallyClient& client);

// The request to send. Only Import Data requests that name no company are changed (plain
// substring tests: "<SVCURRENTCOMPANY>" absent, "<TALLYREQUEST>Import Data</TALLYREQUEST>"
// present): the company, with "&", "<" and ">" escaped, goes into a STATICVARIABLES element
// placed before the first "</REQUESTDESC>". Such a request with no company to name fails
// with the Validation error kNoActiveCompanyMessage; one without a REQUESTDESC pair is sent
// as it is once a company is known.
[[nodiscard]] std::expected<std::string, TallySdkError> inject_current_company(
    const TallyClient& client, std::string request);

// inject_current_company, then send_tally_request: how every operation but the reachability
// check and the company-list request sends.
[[nodiscard]] std::expected<std::string, TallySdkError> send_with_current_company(
    const TallyClient& client, std::string request);

// The request an export builder makes for the current company (none when it is unknown).
using RequestForCompany = std::function<std::expected<std::string, TallySdkError>(
    std::optional<std::string_view> company)>;

// Resolves the current company, builds the request for it and sends it with
// send_with_current_company: the pipeline of every export the operations make. The first
// error (resolving, building, sending) is returned as it is; an answer TallyPrime refused
// with (export_answer_refusal) is the Refused error, never a text to read as empty books.
[[nodiscard]] std::expected<std::string, TallySdkError> send_request_for_current_company(
    const TallyClient& client, const RequestForCompany& build);

}  // namespace zorvane::tally_client
