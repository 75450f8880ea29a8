// The ledger, group and period transactions: the vouchers of a period turned into rows for
// the user interface and its assistant.
//
// The ledger transactions read TallyPrime every time, month by month (120 s, operation
// "tally_get_ledger_transactions"), without the company gate. The group and period
// transactions pass the company gate and read the day book, so several questions about one
// company and period within a minute read the vouchers once; they answer at most 500 rows
// with counts and totals over all of them.
//
// Each function blocks the calling thread (a command-pool thread) for its TallyPrime calls;
// TallyState is only read for the gate and the connection snapshot.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/documents/day_book_cache.h"
#include "src/masters/transaction_rows.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

inline constexpr std::string_view ledger_required_message = "ledger name is required";

// The rows of `ledger` (already trimmed) in the connection's company between the two days,
// sorted; all of them.
[[nodiscard]] std::expected<std::vector<TransactionRow>, std::string>
fetch_ledger_transactions_blocking(
    const tally::TallyConnection& connection, std::string_view ledger,
    const std::optional<std::string>& from, const std::optional<std::string>& to,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The ledger argument trimmed ("ledger name is required" when blank, before any call), the
// company argument in place of the selected one, then the blocking read.
[[nodiscard]] std::expected<std::vector<TransactionRow>, std::string> fetch_ledger_transactions(
    const tally::TallyState& state, std::string_view ledger,
    const std::optional<std::string>& company, const std::optional<std::string>& from,
    const std::optional<std::string>& to,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The same read from the day book (the period's list, kept a minute) when TallyPrime was last
// found reachable, so a ledger picked after the period was listed costs no TallyPrime call;
// otherwise the blocking read above.
[[nodiscard]] std::expected<std::vector<TransactionRow>, std::string> fetch_ledger_transactions(
    const tally::TallyState& state, documents::DayBookCache& day_book, std::string_view ledger,
    const std::optional<std::string>& company, const std::optional<std::string>& from,
    const std::optional<std::string>& to,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The rows of every ledger under the group (a loose name or alias), with sub-groups unless
// `include_sub_groups` is false; one row per voucher, for the first of its ledgers that is
// under the group.
[[nodiscard]] std::expected<GroupTransactionsResult, std::string> fetch_group_transactions(
    tally::TallyState& state, documents::DayBookCache& day_book, std::string_view group,
    const std::optional<std::string>& from, const std::optional<std::string>& to,
    std::optional<bool> include_sub_groups, const std::optional<std::string>& company,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// One row per voucher of the period, for its first ledger.
[[nodiscard]] std::expected<PeriodTransactionsResult, std::string> fetch_period_transactions(
    const tally::TallyState& state, documents::DayBookCache& day_book,
    const std::optional<std::string>& from, const std::optional<std::string>& to,
    const std::optional<std::string>& company,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::masters
