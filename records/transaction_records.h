// The JSON forms of the transaction lists: one ledger's share of one voucher, the compact
// row of a ledger statement, and the group and period answers with their counts and totals.
// The unattached expense vouchers of a period. Written only. Plain values with their tables;
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_table.h"

namespace zorvane::records {

// One voucher seen from one ledger. `amount` is the magnitude of that ledger's amount in the
// voucher; `contra_ledgers` the voucher's other ledger entries in entry order, repeats kept.
struct TransactionRow {
    std::string date;
    std::string voucher_type;
    std::optional<std::string> voucher_number;
    std::string voucher_id;
    std::optional<std::string> remote_id;
    std::optional<std::string> vch_key;
    std::optional<std::int32_t> master_id;
    double amount = 0.0;
    bool is_debit = false;
    std::optional<std::string> narration;
    std::optional<std::string> party_ledger_name;
    std::vector<std::string> contra_ledgers;
    std::string ledger;

    friend bool operator==(const TransactionRow&, const TransactionRow&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "TransactionRow", records::key("date", &TransactionRow::date),
            records::key("voucherType", &TransactionRow::voucher_type),
            records::key("voucherNumber", &TransactionRow::voucher_number),
            records::key("voucherId", &TransactionRow::voucher_id),
            records::key("remoteId", &TransactionRow::remote_id),
            records::key("vchKey", &TransactionRow::vch_key),
            records::key("masterId", &TransactionRow::master_id),
            records::key("amount", &TransactionRow::amount),
            records::key("isDebit", &TransactionRow::is_debit),
            records::key("narration", &TransactionRow::narration),
            records::key("partyLedgerName", &TransactionRow::party_ledger_name),
            records::key("contraLedgers", &TransactionRow::contra_ledgers),
            records::key("ledger", &TransactionRow::ledger));
        return table;
    }
};

// A row of a ledger statement: the first contra ledger only.
struct LedgerEntryRow {
    std::string date;
    double amount = 0.0;
    bool is_debit = false;
    std::optional<std::string> contra_ledger;
    std::optional<std::string> voucher_number;

    friend bool operator==(const LedgerEntryRow&, const LedgerEntryRow&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "LedgerEntryRow", records::key("date", &LedgerEntryRow::date),
            records::key("amount", &LedgerEntryRow::amount),
            records::key("isDebit", &LedgerEntryRow::is_debit),
            records::key("contraLedger", &LedgerEntryRow::contra_ledger),
            records::key("voucherNumber", &LedgerEntryRow::voucher_number));
        return table;
    }
};

// `count` and `total_amount` cover every row found; `transactions` holds at most the first
// 500 of them. The total adds magnitudes: it is no net of debits and credits.
struct GroupTransactionsResult {
    std::vector<std::string> resolved_groups;
    std::vector<std::string> ledgers;
    std::uint32_t ledger_count = 0;
    std::uint32_t count = 0;
    double total_amount = 0.0;
    bool truncated = false;
    std::vector<TransactionRow> transactions;

    friend bool operator==(const GroupTransactionsResult&, const GroupTransactionsResult&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "GroupTransactionsResult",
            records::key("resolvedGroups", &GroupTransactionsResult::resolved_groups),
            records::key("ledgers", &GroupTransactionsResult::ledgers),
            records::key("ledgerCount", &GroupTransactionsResult::ledger_count),
            records::key("count", &GroupTransactionsResult::count),
            records::key("totalAmount", &GroupTransactionsResult::total_amount),
            records::key("truncated", &GroupTransactionsResult::truncated),
            records::key("transactions", &GroupTransactionsResult::transactions));
        return table;
    }
};

struct PeriodTransactionsResult {
    std::uint32_t count = 0;
    double total_amount = 0.0;
    bool truncated = false;
    std::vector<TransactionRow> transactions;

    friend bool operator==(const PeriodTransactionsResult&,
                           const PeriodTransactionsResult&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "PeriodTransactionsResult", records::key("count", &PeriodTransactionsResult::count),
            records::key("totalAmount", &PeriodTransactionsResult::total_amount),
            records::key("truncated", &PeriodTransactionsResult::truncated),
            records::key("transactions", &PeriodTransactionsResult::transactions));
        return table;
    }
};

// The expense vouchers of a period split by whether a document is linked to them. The counts
// and the total cover every row; `vouchers` holds at most the first 500 of the unattached
// rows, or of the attached ones when those were asked for.
struct UnattachedExpensesResult {
    std::vector<std::string> resolved_groups;
    std::uint32_t ledger_count = 0;
    std::uint32_t total_in_range = 0;
    std::uint32_t attached_count = 0;
    std::uint32_t unattached_count = 0;
    double total_unattached_amount = 0.0;
    bool truncated = false;
    std::vector<TransactionRow> vouchers;

    friend bool operator==(const UnattachedExpensesResult&,
                           const UnattachedExpensesResult&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "UnattachedExpensesResult",
            records::key("resolvedGroups", &UnattachedExpensesResult::resolved_groups),
            records::key("ledgerCount", &UnattachedExpensesResult::ledger_count),
            records::key("totalInRange", &UnattachedExpensesResult::total_in_range),
            records::key("attachedCount", &UnattachedExpensesResult::attached_count),
            records::key("unattachedCount", &UnattachedExpensesResult::unattached_count),
            records::key("totalUnattachedAmount", &UnattachedExpensesResult::total_unattached_amount),
            records::key("truncated", &UnattachedExpensesResult::truncated),
            records::key("vouchers", &UnattachedExpensesResult::vouchers));
        return table;
    }
};

}  // namespace zorvane::records
