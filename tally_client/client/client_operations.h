// The operations a caller performs on a TallyClient for companies, currencies and masters:
// the reachability check, the raw XML send, the company and currency collections, the group
// and ledger lists, and creating groups and ledgers. Each is a short fixed pipeline: resolve
// the current company, build the envelope, put the company into Import Data requests, send,
// read the answer. An error of any step ends the operation and is returned unchanged;
// nothing is retried here (attempts are the transport's business).
//
// Plain functions on a shared client; they block the calling thread while they send and keep
// no state besides the client's company cache (see current_company.h). Their shape,
// op(const TallyClient&, args...) -> std::expected<T, TallySdkError>, binds directly into the
// gateway runner.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tally_client/client/import_result.h"
#include "tally_client/client/tally_client.h"
#include "tally_client/client/tally_company.h"
#include "tally_client/client/tally_currency.h"
#include "tally_client/client/tally_group.h"
#include "tally_client/client/tally_sdk_error.h"
#include "tally_client/models/tally_group_master.h"
#include "tally_client/models/tally_ledger_master.h"

namespace zorvane::tally_client {

// True once TallyPrime answers the company-list request with a 2xx status and a readable
// body, whatever the body says. Sends no company and resolves none.
[[nodiscard]] std::expected<bool, TallySdkError> ping_tally(const TallyClient& client);

// Sends the caller's XML (with the current company put into an Import Data request that
// names none) and returns TallyPrime's answer text unread.
[[nodiscard]] std::expected<std::string, TallySdkError> import_xml(const TallyClient& client,
                                                                   std::string request_xml);

// The companies of the company details collection, for the current company when one is known.
[[nodiscard]] std::expected<std::vector<TallyCompany>, TallySdkError> list_company_details(
    const TallyClient& client);

// The details of the current company: the listed company whose name equals it with ASCII
// letters compared without case, none when no listed company does. When no current company
// is known at all, the first listed company (none for an empty list).
[[nodiscard]] std::expected<std::optional<TallyCompany>, TallySdkError> get_current_company_details(
    const TallyClient& client);

// The Group and Ledger collections: each master's name and parent.
[[nodiscard]] std::expected<std::vector<TallyGroup>, TallySdkError> get_groups(
    const TallyClient& client);
[[nodiscard]] std::expected<std::vector<TallyLedger>, TallySdkError> get_ledgers(
    const TallyClient& client);

[[nodiscard]] std::expected<std::vector<TallyCurrency>, TallySdkError> get_currencies(
    const TallyClient& client);

// The master is checked before anything is sent: an invalid one costs no request.
[[nodiscard]] std::expected<ImportResult, TallySdkError> create_group(
    const TallyClient& client, const TallyGroupMaster& group);
[[nodiscard]] std::expected<ImportResult, TallySdkError> create_ledger(
    const TallyClient& client, const TallyLedgerMaster& ledger);

// Sends an Import Data request (with the current company put in) and reads its counters.
[[nodiscard]] std::expected<ImportResult, TallySdkError> send_master_import(
    const TallyClient& client, std::string request_xml);

}  // namespace zorvane::tally_client
