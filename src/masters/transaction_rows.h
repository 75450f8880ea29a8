// Vouchers turned into transaction rows: one row per voucher, seen from one ledger (when, which
// voucher, how much, on which side, against which other ledgers), sorted oldest first, and
// the counts and totals of the group and period answers.
//
// Ledger names are matched as TallyPrime's users type them: same length in bytes, ASCII
// letters without regard to case, every other byte exact, nothing trimmed.
//
// A posting (the voucher's ledger entries, each posting once, see TallyVoucher) is a debit
// when TallyPrime did not write it as a credit (its AMOUNT was not above zero). A row's
// amount and side are those of every posting of its ledger in the voucher netted, as TallyPrime's ledger report counts a journal that
// debits one ledger on two lines. Optional vouchers (they do not touch the books) and
// cancelled ones give no row. Rows own copies of every text, so they outlive the shared day book they were
// built from. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "records/transaction_records.h"
#include "tally_client/client/tally_voucher.h"

namespace zorvane::masters {

using records::GroupTransactionsResult;
using records::LedgerEntryRow;
using records::PeriodTransactionsResult;
using records::TransactionRow;
using tally_client::TallyVoucher;

// The group and period answers carry at most this many rows.
inline constexpr std::size_t transaction_row_limit = 500;

// Whether the voucher mentions the ledger: in a posting or as its party ledger.
[[nodiscard]] bool contains_name_ignore_case(const TallyVoucher& voucher, std::string_view name);

// Adds a copy of each text of the list that the set does not hold yet (byte for byte).
void extend_cloned_strings(std::unordered_set<std::string>& set,
                           const std::vector<std::string>& list);

// The ledger names of the voucher's entries that are not `ledger`, in entry order, as the
// voucher writes them, repeats kept.
[[nodiscard]] std::vector<std::string> contra_ledger_names(const TallyVoucher& voucher,
                                                           std::string_view ledger);

// The voucher's row for `ledger` (written into the row as given): the net of its postings
// of that name; nothing when it has none (a voucher
// naming the ledger only as its party ledger gives none), or when the voucher is optional or
// cancelled.
[[nodiscard]] std::optional<TransactionRow> build_transaction_row(const TallyVoucher& voucher,
                                                                  std::string_view ledger);

// The ledger names a group's rows are matched against.
class LedgerNameSet {
  public:
    explicit LedgerNameSet(const std::unordered_set<std::string>& names);
    [[nodiscard]] bool contains(std::string_view name) const;

  private:
    // ASCII-lower-cased names: equal folded texts are exactly the names equal with A-Z
    // folded, since folding keeps the length.
    std::unordered_set<std::string> folded_;
};

// The row for the first ledger of the set the voucher names in its postings, netted over all
// that ledger's lines; "ledger" as the voucher writes
// it. Nothing otherwise, or for an optional or cancelled voucher.
[[nodiscard]] std::optional<TransactionRow> group_transaction_row(const TallyVoucher& voucher,
                                                                  const LedgerNameSet& ledgers);

// The row for the voucher's party ledger when one of its postings names it (any ASCII case),
// else for the ledger of its first posting, netted over all that ledger's lines.
// Nothing otherwise, or for an optional or cancelled voucher.
[[nodiscard]] std::optional<TransactionRow> period_transaction_row(const TallyVoucher& voucher);

// The rows of one ledger in voucher order (unsorted).
[[nodiscard]] std::vector<TransactionRow> collect_ledger_transactions(
    const std::vector<TallyVoucher>& vouchers, std::string_view ledger);
[[nodiscard]] std::vector<TransactionRow> collect_group_transaction_rows(
    const std::vector<TallyVoucher>& vouchers, const std::unordered_set<std::string>& ledgers);
[[nodiscard]] std::vector<TransactionRow> collect_period_transaction_rows(
    const std::vector<TallyVoucher>& vouchers);

[[nodiscard]] LedgerEntryRow ledger_entry_row(const TransactionRow& row);
[[nodiscard]] std::vector<LedgerEntryRow> collect_ledger_entry_rows(
    const std::vector<TransactionRow>& rows);

// Ascending by date, then by voucher id, both compared byte by byte; rows equal in both keep
// their order.
void sort_transaction_rows(std::vector<TransactionRow>& rows);

// The sorted rows counted, totalled (every amount, in sorted order) and cut to the first 500.
[[nodiscard]] PeriodTransactionsResult summarize_transaction_rows(std::vector<TransactionRow> rows);

}  // namespace zorvane::masters
