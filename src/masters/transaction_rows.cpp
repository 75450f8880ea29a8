#include "src/masters/transaction_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>

#include "src/util/memory_pages.h"
#include "src/util/text.h"

namespace zorvane::masters {
namespace {

using tally_client::TallyLedgerEntry;

// The row's entry: the magnitude and side of a ledger's postings netted.
struct RowEntry {
    double amount = 0.0;
    bool is_debit = false;
};

TransactionRow make_row(const TallyVoucher& voucher, std::string ledger, RowEntry entry) {
    TransactionRow row;
    row.date = voucher.date;
    row.voucher_type = voucher.voucher_type_name;
    row.voucher_number = voucher.voucher_number;
    row.voucher_id = voucher.guid;
    row.remote_id = voucher.remote_id;
    row.vch_key = voucher.vch_key;
    row.master_id = voucher.master_id;
    row.amount = entry.amount;
    row.is_debit = entry.is_debit;
    row.narration = voucher.narration;
    row.party_ledger_name = voucher.party_ledger_name;
    row.contra_ledgers = contra_ledger_names(voucher, ledger);
    row.ledger = std::move(ledger);
    return row;
}

// Optional vouchers do not touch the books and cancelled ones carry no amount: neither
// gives a row.
bool counts_in_books(const TallyVoucher& voucher) {
    return !voucher.is_optional && !voucher.is_cancelled;
}

// Every posting of `ledger` in the voucher (a debit being one not written as a credit)
// netted, debits against credits: the magnitude and side of the net. Nothing when the voucher has no such
// line. A net of several lines is rounded to paise, so that adding them leaves no float
// noise behind.
std::optional<RowEntry> net_ledger_lines(const TallyVoucher& voucher, std::string_view ledger) {
    double credit_minus_debit = 0.0;
    std::size_t lines = 0;
    bool last_is_debit = false;
    auto add = [&](double magnitude, bool is_debit) {
        credit_minus_debit += is_debit ? -magnitude : magnitude;
        last_is_debit = is_debit;
        ++lines;
    };
    for (const TallyLedgerEntry& entry : voucher.ledger_entries) {
        if (util::ascii_iequals(entry.ledger_name, ledger)) {
            add(std::fabs(entry.amount), !entry.is_credit);
        }
    }
    if (lines == 0) {
        return std::nullopt;
    }
    if (lines == 1) {
        return RowEntry{std::fabs(credit_minus_debit), last_is_debit};
    }
    const double net = std::round(credit_minus_debit * 100.0) / 100.0;
    return RowEntry{std::fabs(net), !(net > 0.0)};
}

// The row of `ledger`, written into the row as given, from all its lines in the voucher.
std::optional<TransactionRow> row_for_ledger(const TallyVoucher& voucher, std::string ledger) {
    const auto net = net_ledger_lines(voucher, ledger);
    if (!net) {
        return std::nullopt;
    }
    return make_row(voucher, std::move(ledger), *net);
}

}  // namespace

bool contains_name_ignore_case(const TallyVoucher& voucher, std::string_view name) {
    for (const TallyLedgerEntry& entry : voucher.ledger_entries) {
        if (util::ascii_iequals(entry.ledger_name, name)) {
            return true;
        }
    }
    return voucher.party_ledger_name && util::ascii_iequals(*voucher.party_ledger_name, name);
}

void extend_cloned_strings(std::unordered_set<std::string>& set,
                           const std::vector<std::string>& list) {
    for (const std::string& text : list) {
        set.insert(text);
    }
}

std::vector<std::string> contra_ledger_names(const TallyVoucher& voucher,
                                             std::string_view ledger) {
    std::vector<std::string> names;
    for (const TallyLedgerEntry& entry : voucher.ledger_entries) {
        if (!util::ascii_iequals(entry.ledger_name, ledger)) {
            names.push_back(entry.ledger_name);
        }
    }
    return names;
}

std::optional<TransactionRow> build_transaction_row(const TallyVoucher& voucher,
                                                    std::string_view ledger) {
    if (!counts_in_books(voucher)) {
        return std::nullopt;
    }
    return row_for_ledger(voucher, std::string(ledger));
}

LedgerNameSet::LedgerNameSet(const std::unordered_set<std::string>& names) {
    folded_.reserve(names.size());
    for (const std::string& name : names) {
        folded_.insert(util::ascii_lower(name));
    }
}

bool LedgerNameSet::contains(std::string_view name) const {
    return folded_.contains(util::ascii_lower(name));
}

std::optional<TransactionRow> group_transaction_row(const TallyVoucher& voucher,
                                                    const LedgerNameSet& ledgers) {
    if (!counts_in_books(voucher)) {
        return std::nullopt;
    }
    const auto in_set = [&](std::string_view name) { return ledgers.contains(name); };
    const auto entry = std::ranges::find_if(voucher.ledger_entries, in_set,
                                            &TallyLedgerEntry::ledger_name);
    if (entry == voucher.ledger_entries.end()) {
        return std::nullopt;
    }
    return row_for_ledger(voucher, entry->ledger_name);
}

std::optional<TransactionRow> period_transaction_row(const TallyVoucher& voucher) {
    if (!counts_in_books(voucher)) {
        return std::nullopt;
    }
    // Seen from the party when the voucher has one among its postings, so the side shown
    // beside the party is the party's (a receipt credits its party though TallyPrime may
    // write the cash or bank line first); else from the first posting.
    if (voucher.party_ledger_name) {
        const auto party = std::ranges::find_if(voucher.ledger_entries, [&](const TallyLedgerEntry& entry) {
            return util::ascii_iequals(entry.ledger_name, *voucher.party_ledger_name);
        });
        if (party != voucher.ledger_entries.end()) {
            return row_for_ledger(voucher, party->ledger_name);
        }
    }
    if (voucher.ledger_entries.empty()) {
        return std::nullopt;
    }
    return row_for_ledger(voucher, voucher.ledger_entries.front().ledger_name);
}

std::vector<TransactionRow> collect_ledger_transactions(const std::vector<TallyVoucher>& vouchers,
                                                        std::string_view ledger) {
    // Room for a row from every voucher, so a long period's rows are never moved as the
    // list grows; on huge pages, since a period of 100,000 vouchers fills tens of MB.
    std::vector<TransactionRow> rows;
    rows.reserve(vouchers.size());
    util::prefer_huge_pages(rows.data(), rows.capacity() * sizeof(TransactionRow));
    for (const TallyVoucher& voucher : vouchers) {
        if (!contains_name_ignore_case(voucher, ledger)) {
            continue;
        }
        if (auto row = build_transaction_row(voucher, ledger)) {
            rows.push_back(std::move(*row));
        }
    }
    return rows;
}

std::vector<TransactionRow> collect_group_transaction_rows(
    const std::vector<TallyVoucher>& vouchers, const std::unordered_set<std::string>& ledgers) {
    const LedgerNameSet set(ledgers);
    std::vector<TransactionRow> rows;
    for (const TallyVoucher& voucher : vouchers) {
        // A voucher that names a ledger of the set only as its party ledger gives no row, so
        // the postings decide alone.
        if (auto row = group_transaction_row(voucher, set)) {
            rows.push_back(std::move(*row));
        }
    }
    return rows;
}

std::vector<TransactionRow> collect_period_transaction_rows(
    const std::vector<TallyVoucher>& vouchers) {
    std::vector<TransactionRow> rows;
    rows.reserve(vouchers.size());
    for (const TallyVoucher& voucher : vouchers) {
        if (auto row = period_transaction_row(voucher)) {
            rows.push_back(std::move(*row));
        }
    }
    return rows;
}

LedgerEntryRow ledger_entry_row(const TransactionRow& row) {
    return LedgerEntryRow{row.date, row.amount, row.is_debit,
                          row.contra_ledgers.empty()
                              ? std::nullopt
                              : std::optional<std::string>(row.contra_ledgers.front()),
                          row.voucher_number};
}

std::vector<LedgerEntryRow> collect_ledger_entry_rows(const std::vector<TransactionRow>& rows) {
    std::vector<LedgerEntryRow> entries;
    entries.reserve(rows.size());
    for (const TransactionRow& row : rows) {
        entries.push_back(ledger_entry_row(row));
    }
    return entries;
}

void sort_transaction_rows(std::vector<TransactionRow>& rows) {
    // Positions break ties, so the order is stable without std::stable_sort's temporary
    // buffer.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
        const TransactionRow& a = rows[left];
        const TransactionRow& b = rows[right];
        if (const auto by_date = a.date.compare(b.date); by_date != 0) {
            return by_date < 0;
        }
        if (const auto by_id = a.voucher_id.compare(b.voucher_id); by_id != 0) {
            return by_id < 0;
        }
        return left < right;
    });
    std::vector<TransactionRow> sorted;
    sorted.reserve(rows.size());
    util::prefer_huge_pages(sorted.data(), sorted.capacity() * sizeof(TransactionRow));
    for (const std::size_t position : order) {
        sorted.push_back(std::move(rows[position]));
    }
    rows = std::move(sorted);
}

PeriodTransactionsResult summarize_transaction_rows(std::vector<TransactionRow> rows) {
    sort_transaction_rows(rows);
    PeriodTransactionsResult result;
    result.count = static_cast<std::uint32_t>(rows.size());
    for (const TransactionRow& row : rows) {
        result.total_amount += row.amount;
    }
    result.truncated = rows.size() > transaction_row_limit;
    if (result.truncated) {
        rows.resize(transaction_row_limit);
    }
    result.transactions = std::move(rows);
    return result;
}

}  // namespace zorvane::masters
