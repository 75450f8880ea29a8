// The records of posting statement rows as vouchers (one row as the user interface sends it
// and the outcome of each row), of deleting a voucher, and of replacing a ledger inside one. The readers check keys, kinds and presence only; every rule on
// the values (the date's form, amounts above 0, the spelling of the direction, non-empty
// ledger names) belongs to the posting command and its messages.
// Plain values with their tables; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/record_table.h"

namespace zorvane::records {

// One statement row.
struct PostVoucherInput {
    std::string row_id;
    // YYYYMMDD, checked by the command.
    std::string date;
    std::string bank_ledger;
    std::string counterparty_ledger;
    // Above 0, checked by the command.
    double amount = 0.0;
    // "dr"/"debit" (money out) or "cr"/"credit" (money in), any case, checked by the command.
    std::string direction;
    std::string narration;
    // The counterparty's parent group; a debtor or creditor group makes it a party.
    std::optional<std::string> counterparty_parent;
    // "credit_card" for a card statement; none reads as a bank account.
    std::optional<std::string> account_kind;

    friend bool operator==(const PostVoucherInput&, const PostVoucherInput&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "PostVoucherInput", records::key("rowId", &PostVoucherInput::row_id),
            records::key("date", &PostVoucherInput::date),
            records::key("bankLedger", &PostVoucherInput::bank_ledger),
            records::key("counterpartyLedger", &PostVoucherInput::counterparty_ledger),
            records::key("amount", &PostVoucherInput::amount),
            records::key("direction", &PostVoucherInput::direction),
            records::key("narration", &PostVoucherInput::narration),
            records::key("counterpartyParent", &PostVoucherInput::counterparty_parent),
            records::key("accountKind", &PostVoucherInput::account_kind));
        return table;
    }
};

// The outcome of one row, in the order of the rows.
struct PostVoucherResult {
    std::string row_id;
    // TallyPrime created the voucher.
    bool ok = false;
    std::string message;
    // "Payment" or "Receipt" once the row passed its checks.
    std::optional<std::string> voucher_type;
    // TallyPrime's LASTVCHID of the row's import, when it answered one that is not 0 (it
    // writes 0 also for a voucher it refused).
    std::optional<std::string> last_voucher_id;

    friend bool operator==(const PostVoucherResult&, const PostVoucherResult&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "PostVoucherResult", records::key("rowId", &PostVoucherResult::row_id),
            records::key("ok", &PostVoucherResult::ok),
            records::key("message", &PostVoucherResult::message),
            records::key("voucherType", &PostVoucherResult::voucher_type),
            records::key("lastVoucherId", &PostVoucherResult::last_voucher_id));
        return table;
    }
};

// The voucher to delete, named by its type, number and date.
struct DeleteVoucherInput {
    // YYYYMMDD, checked by the command.
    std::string date;
    std::string voucher_type;
    std::string voucher_number;

    friend bool operator==(const DeleteVoucherInput&, const DeleteVoucherInput&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "DeleteVoucherInput", records::key("date", &DeleteVoucherInput::date),
            records::key("voucherType", &DeleteVoucherInput::voucher_type),
            records::key("voucherNumber", &DeleteVoucherInput::voucher_number));
        return table;
    }
};

struct DeleteVoucherResult {
    // TallyPrime confirmed the deletion.
    bool ok = false;
    std::string message;
    // TallyPrime's DELETED counter.
    std::int64_t deleted = 0;
    std::optional<std::string> last_voucher_id;

    friend bool operator==(const DeleteVoucherResult&, const DeleteVoucherResult&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "DeleteVoucherResult", records::key("ok", &DeleteVoucherResult::ok),
            records::key("message", &DeleteVoucherResult::message),
            records::key("deleted", &DeleteVoucherResult::deleted),
            records::key("lastVoucherId", &DeleteVoucherResult::last_voucher_id));
        return table;
    }
};

struct ReplaceLedgerResult {
    // The voucher was altered, or nothing had to change.
    bool ok = false;
    std::string message;

    friend bool operator==(const ReplaceLedgerResult&, const ReplaceLedgerResult&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "ReplaceLedgerResult", records::key("ok", &ReplaceLedgerResult::ok),
            records::key("message", &ReplaceLedgerResult::message));
        return table;
    }
};

}  // namespace zorvane::records
