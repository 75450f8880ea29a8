/*
 * Answers ledger, group and period questions by fetching vouchers and turning them into sorted
 * rows. Vouchers come either straight from TallyPrime in chunks or through the day book, which
 * needs a company that passed the reachability gate. Only the ledger query with a day book falls
 * back to the direct read when the gate refuses; the group and period queries return the gate's
 * message. Each step returns at the first failure, so no partial list is answered.
 */
#include "src/masters/transaction_queries.h"

#include <unordered_set>
#include <utility>

#include "src/masters/company_gate.h"
#include "src/masters/day_book.h"
#include "src/masters/gateway_calls.h"
#include "src/masters/group_ledger_queries.h"
#include "src/masters/group_resolution.h"
#include "src/util/text.h"

namespace zorvane::masters {

std::expected<std::vector<TransactionRow>, std::string> fetch_ledger_transactions_blocking(
    const tally::TallyConnection& connection, std::string_view ledger,
    const std::optional<std::string>& from, const std::optional<std::string>& to,
    tally::GatewayRuntime& runtime) {
    auto gateway = open_gateway(connection, tally::report_timeout, "tally_get_ledger_transactions");
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    auto vouchers = fetch_vouchers_in_chunks(*gateway, connection.company, from, to, runtime);
    if (!vouchers) {
        return std::unexpected(std::move(vouchers.error()));
    }
    // A voucher that names the ledger only as its party, with no posting to it, yields no row, nor
    // does an optional or cancelled one.
    auto rows = collect_ledger_transactions(*vouchers, ledger);
    sort_transaction_rows(rows);
    return rows;
}

std::expected<std::vector<TransactionRow>, std::string> fetch_ledger_transactions(
    const tally::TallyState& state, std::string_view ledger,
    const std::optional<std::string>& company, const std::optional<std::string>& from,
    const std::optional<std::string>& to, tally::GatewayRuntime& runtime) {
    // A blank name stops here, before a connection snapshot is taken.
    const std::string_view trimmed = util::trim_unicode_whitespace(ledger);
    if (trimmed.empty()) {
        return std::unexpected(std::string(ledger_required_message));
    }
    return fetch_ledger_transactions_blocking(tally::tally_connection_for_company(state, company),
                                              trimmed, from, to, runtime);
}

std::expected<std::vector<TransactionRow>, std::string> fetch_ledger_transactions(
    const tally::TallyState& state, documents::DayBookCache& day_book, std::string_view ledger,
    const std::optional<std::string>& company, const std::optional<std::string>& from,
    const std::optional<std::string>& to, tally::GatewayRuntime& runtime) {
    const std::string_view trimmed = util::trim_unicode_whitespace(ledger);
    if (trimmed.empty()) {
        return std::unexpected(std::string(ledger_required_message));
    }
    auto resolved = resolve_reachable_company(state, company);
    if (!resolved) {
        // The gate's error is dropped on purpose of the fallback: the direct read reports its own
        // outcome. Leaving out day_book selects the overload above, so this does not recurse; that
        // overload trims `ledger` again.
        return fetch_ledger_transactions(state, ledger, company, from, to, runtime);
    }
    auto vouchers = fetch_day_book(day_book, state, *resolved, from, to, runtime);
    if (!vouchers) {
        return std::unexpected(std::move(vouchers.error()));
    }
    // The first dereference opens the expected, the second reaches the voucher list it points to.
    // The list is only read; rows hold their own copies, so sorting them leaves the day book as it
    // was.
    auto rows = collect_ledger_transactions(**vouchers, trimmed);
    sort_transaction_rows(rows);
    return rows;
}

std::expected<GroupTransactionsResult, std::string> fetch_group_transactions(
    tally::TallyState& state, documents::DayBookCache& day_book, std::string_view group,
    const std::optional<std::string>& from, const std::optional<std::string>& to,
    std::optional<bool> include_sub_groups, const std::optional<std::string>& company,
    tally::GatewayRuntime& runtime) {
    auto resolved = resolve_reachable_company(state, company);
    if (!resolved) {
        return std::unexpected(std::move(resolved.error()));
    }
    auto groups = fetch_groups(state, *resolved, runtime);
    if (!groups) {
        return std::unexpected(std::move(groups.error()));
    }
    // Resolved before the ledgers are fetched, so a group name that cannot be resolved ends the
    // call without that step.
    auto resolved_groups = resolve_group_name(*groups, group);
    if (!resolved_groups) {
        return std::unexpected(std::move(resolved_groups.error()));
    }
    auto ledgers = fetch_ledgers(state, *resolved, runtime);
    if (!ledgers) {
        return std::unexpected(std::move(ledgers.error()));
    }
    // Sub-groups are included unless the caller explicitly passed false.
    auto names = ledgers_under_groups(*groups, *ledgers, *resolved_groups,
                                      include_sub_groups.value_or(true));
    if (!names) {
        return std::unexpected(std::move(names.error()));
    }
    std::unordered_set<std::string> ledger_set;
    // The set takes copies because `names` itself is moved into the result further down.
    extend_cloned_strings(ledger_set, *names);
    auto vouchers = fetch_day_book(day_book, state, *resolved, from, to, runtime);
    if (!vouchers) {
        return std::unexpected(std::move(vouchers.error()));
    }
    // Sorts the rows, then counts and totals them before cutting the list to its limit.
    PeriodTransactionsResult rows =
        summarize_transaction_rows(collect_group_transaction_rows(**vouchers, ledger_set));
    GroupTransactionsResult result;
    result.resolved_groups = std::move(*resolved_groups);
    // Must be read before the next line moves `names` away.
    result.ledger_count = static_cast<std::uint32_t>(names->size());
    result.ledgers = std::move(*names);
    result.count = rows.count;
    // Row amounts are magnitudes, so debits and credits add up instead of cancelling: a debit of
    // 100 and a credit of 40 total 140. With 700 rows the total covers all 700, though 500 are
    // listed.
    result.total_amount = rows.total_amount;
    result.truncated = rows.truncated;
    result.transactions = std::move(rows.transactions);
    return result;
}

std::expected<PeriodTransactionsResult, std::string> fetch_period_transactions(
    const tally::TallyState& state, documents::DayBookCache& day_book,
    const std::optional<std::string>& from, const std::optional<std::string>& to,
    const std::optional<std::string>& company, tally::GatewayRuntime& runtime) {
    // No fallback here: when the gate refuses, its message is the answer and the day book is not
    // consulted.
    auto resolved = resolve_reachable_company(state, company);
    if (!resolved) {
        return std::unexpected(std::move(resolved.error()));
    }
    auto vouchers = fetch_day_book(day_book, state, *resolved, from, to, runtime);
    if (!vouchers) {
        return std::unexpected(std::move(vouchers.error()));
    }
    // The collected rows need no sorting beforehand, as the summary sorts them before it
    // truncates; the rows kept are therefore the earliest by date text, then by voucher id.
    return summarize_transaction_rows(collect_period_transaction_rows(**vouchers));
}

}  // namespace zorvane::masters
