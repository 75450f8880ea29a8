// Deleting a voucher named by its type, number and date, and moving a voucher from one ledger
// to another by altering it whole from the voucher as read. Both envelopes name no company
// (the client inserts the connection's) and are written as indented lines; both answers are
// judged by TallyPrime's counters (DELETED or ALTERED above 0, no error, no line error, no
// status zero).
//
// The builders are pure; the blocking bodies block for one gateway call each on the
// command's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "records/posting_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"
#include "tally_client/client/tally_voucher.h"

namespace zorvane::posting {

using records::DeleteVoucherInput;
using records::DeleteVoucherResult;
using records::ReplaceLedgerResult;
using tally_client::TallyVoucher;

// The seventeen-line Delete envelope for the trimmed date, number and type; the failure is
// the first check that fails ("date must be YYYYMMDD, got: {}", "voucherType is required",
// "voucherNumber is required for delete").
[[nodiscard]] std::expected<std::string, std::string> delete_voucher_xml(const DeleteVoucherInput& input);

// The judged answer, and whether TallyPrime counted something deleted or altered (the caches
// are stale then, even when a line error makes the result not ok).
template <typename Result>
struct JudgedAnswer {
    Result result;
    bool books_changed = false;
};

// Sends the Delete envelope (30 s, "tally_delete_voucher"); `label` follows "Deleted voucher".
[[nodiscard]] std::expected<JudgedAnswer<DeleteVoucherResult>, std::string>
tally_delete_voucher_blocking(const tally::TallyConnection& connection, std::string_view envelope,
                              std::string_view label,
                              tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// Whether a ledger entry, or the party ledger, names the ledger (ASCII case aside).
[[nodiscard]] bool voucher_mentions_ledger(const TallyVoucher& voucher, std::string_view ledger);

// Every entry naming `from` (ASCII case aside), and the party ledger when it does, gets `to`;
// with a party ledger, each entry's party flag follows whether it names the party.
void rename_ledger_in_voucher(TallyVoucher& voucher, std::string_view from, std::string_view to);

[[nodiscard]] TallyVoucher clone_voucher_row(const TallyVoucher& voucher);

// The Alter envelope of the whole voucher, named by its number within type and date. Each
// entry goes back on the side it was read on, each bill with its own sign; an amount read in
// a foreign-currency form goes back as its text. Refused with fewer than two entries, or with
// inventory lines.
[[nodiscard]] std::expected<std::string, std::string> replace_ledger_alter_xml(const TallyVoucher& voucher);

// Sends the Alter envelope (30 s, "tally_replace_voucher_ledger"); `label` follows "Updated".
[[nodiscard]] std::expected<JudgedAnswer<ReplaceLedgerResult>, std::string>
tally_replace_voucher_ledger_blocking(const tally::TallyConnection& connection,
                                      std::string_view envelope, std::string_view label,
                                      tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// What to replace where, trimmed.
struct LedgerReplacement {
    std::string date;
    std::string voucher_type;
    std::string voucher_number;
    std::string from_ledger;
    std::string to_ledger;
};

// The arguments checked in order: the date ("date must be YYYYMMDD, got: {}"), then the type
// ("voucherType is required"), the number ("voucherNumber is required to alter a voucher")
// and both ledgers ("fromLedger and toLedger are required").
[[nodiscard]] std::expected<LedgerReplacement, std::string> check_ledger_replacement(
    std::string_view date, std::string_view voucher_type, std::string_view voucher_number,
    std::string_view from_ledger, std::string_view to_ledger);

// The command's steps on a fresh day book: find the voucher (date exact, type with ASCII case
// aside, number exact after trimming; the first match), check and rename the ledger on a
// copy, alter it.
[[nodiscard]] std::expected<JudgedAnswer<ReplaceLedgerResult>, std::string> replace_voucher_ledger(
    const tally::TallyConnection& connection, const std::vector<TallyVoucher>& day_book,
    const LedgerReplacement& replacement,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::posting
