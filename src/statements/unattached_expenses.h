// The expense vouchers of a period that have no document yet: one row per voucher that posts
// to a ledger under the expense groups, filtered by voucher type and amount, split by
// whether a document link of the company points at the voucher, sorted, counted and capped.
// Reads TallyPrime through the masters' group, ledger and day-book reads and the documents
// database's links; changes nothing. Any thread; the rows copy what they need from the
// shared day book.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "records/masters_records.h"
#include "records/transaction_records.h"
#include "src/documents/documents_state.h"
#include "src/masters/transaction_rows.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"
#include "tally_client/client/tally_voucher.h"

namespace zorvane::statements {

using records::TransactionRow;
using records::UnattachedExpensesResult;

// What the command was asked, as its arguments were read.
struct UnattachedExpensesQuery {
    std::string company;
    std::optional<std::string> from;
    std::optional<std::string> to;
    // Group names or aliases; none means "expenses".
    std::optional<std::vector<std::string>> groups;
    std::optional<std::vector<std::string>> voucher_types;
    std::optional<double> min_amount;
    bool attached_only = false;
    // The company's groups and ledgers as the page already holds them; read from TallyPrime
    // when absent.
    std::optional<std::vector<records::GroupDto>> master_groups;
    std::optional<std::vector<records::LedgerDto>> master_ledgers;
};

// Each name trimmed of Unicode white space with its ASCII letters lower-cased; blanks left
// out.
[[nodiscard]] std::unordered_set<std::string> lowercase_name_set(std::vector<std::string> names);

// The voucher's expense row: for its first entry (else accounting allocation) whose ledger is
// an expense ledger; nothing when the type set (ASCII-lower-cased type, not trimmed) does not
// admit it, when only its party ledger is an expense ledger, or when the amount is below
// `min_amount`.
[[nodiscard]] std::optional<TransactionRow> map_unattached_expense_row(
    const tally_client::TallyVoucher& voucher, const masters::LedgerNameSet& expense_ledgers,
    const std::optional<std::unordered_set<std::string>>& voucher_types,
    std::optional<double> min_amount);

// The expense rows of the vouchers, in voucher order.
[[nodiscard]] std::vector<TransactionRow> collect_unattached_expense_rows(
    const std::vector<tally_client::TallyVoucher>& vouchers,
    const masters::LedgerNameSet& expense_ledgers,
    const std::optional<std::unordered_set<std::string>>& voucher_types,
    std::optional<double> min_amount);

// The texts a document link may carry for the row's voucher: its trimmed GUID (when not
// empty and not the second key), then "date|type|number" with the number trimmed (empty
// when the voucher has none).
[[nodiscard]] std::vector<std::string> voucher_link_keys(const TransactionRow& row);

// A link key whose triad starts with a date in the other form: "2024-04-30|Payment|12" for
// "20240430|Payment|12" and the reverse; nothing for any other text.
[[nodiscard]] std::optional<std::string> other_date_form(std::string_view key);

// Splits rows already sorted by the linked ids (matches of a link key, a dashed or compact
// date standing for the other form too: other_date_form), counts both
// sides, totals the unattached amounts and answers the asked side's first 500 rows.
[[nodiscard]] UnattachedExpensesResult split_expense_rows(
    std::vector<TransactionRow> sorted_rows, const std::unordered_set<std::string>& linked_ids,
    bool attached_only);

// The whole command: "company is required", then the reachability gate, groups and ledgers
// (given or read), group resolution, the ledgers under the groups, the day book, the rows,
// the company's voucher links, the split.
[[nodiscard]] std::expected<UnattachedExpensesResult, std::string> find_unattached_expenses(
    tally::TallyState& tally, documents::DocumentsState& documents,
    const UnattachedExpensesQuery& query,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::statements
