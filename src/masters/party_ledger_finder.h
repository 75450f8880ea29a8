// Finding a supplier's ledger among the company's sundry creditors, by GSTIN or by a name
// with company-form words, punctuation and case set aside; at most one ledger, and none when
// the choice would be a guess among several. Pure readers plus one blocking body.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "records/masters_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

using records::PartyLedgerMatch;

// The ASCII letters and digits of a GSTIN in their order, letters in upper case.
[[nodiscard]] std::string gstin_key(std::string_view gstin);

// The name's key: Unicode lower case; "private limited", "pvt. ltd.", "pvt ltd", "pvt.ltd.",
// "limited", "ltd" and "llp" replaced by blanks (also inside longer words); every character
// other than an ASCII letter or digit a blank; the words joined by single blanks.
[[nodiscard]] std::string normalize_party_name(std::string_view name);

// The match among the creditors of the "VorlanPartyLedgers" answer (parents looked up in the
// "VorlanPartyGroups" answer): the first GSTIN match at once, else the first exact name-key
// match, else the only ledger whose key begins with the other's key and a blank (either
// way round). A GSTIN or name whose key is empty takes no part.
[[nodiscard]] std::optional<PartyLedgerMatch> find_party_ledger(std::string_view ledgers_answer,
                                                                std::string_view groups_answer,
                                                                std::string_view gstin,
                                                                std::string_view name);

// Both collections for `company` (already trimmed), 120 s each; the groups are not asked for
// when the ledgers fail.
[[nodiscard]] std::expected<std::optional<PartyLedgerMatch>, std::string>
tally_find_party_ledger_blocking(const tally::TallyConnection& connection,
                                 std::string_view company, std::string_view gstin,
                                 std::string_view name,
                                 tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::masters
