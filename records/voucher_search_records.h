// The JSON forms of the voucher search: what the caller asks for (read only) and the short
// voucher summaries with the ledger's open bills that it answers (written only). Plain values
// with their tables; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/masters_records.h"
#include "records/record_table.h"

namespace zorvane::records {

// Texts as the caller sent them: the search trims and checks them itself.
struct FindVouchersInput {
    // Neither optional nor given a default in the table below, unlike every other key of this
    // record.
    std::string company;
    std::optional<std::string> ledger;
    std::optional<std::string> reference;
    // No list and an empty list are different values here, so the search has to decide on both.
    std::optional<std::vector<std::string>> voucher_types;
    std::optional<std::string> from;
    std::optional<std::string> to;
    // Absent and 0.0 are different values: a caller can ask for a zero amount without it reading
    // as no amount at all.
    std::optional<double> amount;
    std::optional<double> amount_tolerance;
    std::optional<std::string> text;
    // On 64-bit Linux std::size_t and std::uint64_t are one type, so the member's type alone
    // cannot mark this as a usize. That is why its key names the kind outright in the table.
    std::optional<std::size_t> limit;
    // Both flags start as false here and again through defaults_to(false) in the table. Change the
    // two places together, or a record made in code and one read from JSON will differ.
    bool bills_only = false;
    bool paid_ahead_only = false;

    // Compares member by member, and the doubles exactly: 0.1 + 0.2 does not equal 0.3, and a NaN
    // amount makes a record unequal to itself.
    friend bool operator==(const FindVouchersInput&, const FindVouchersInput&) = default;

    static const auto& record_table() {
        // Built on the first call and shared by reference afterwards; the language makes that
        // first call thread-safe. The JSON keys are separate texts, so renaming a member leaves
        // the wire form as it was.
        static const auto table = records::table(
            "FindVouchersInput", records::key("company", &FindVouchersInput::company),
            records::key("ledger", &FindVouchersInput::ledger),
            records::key("reference", &FindVouchersInput::reference),
            records::key("voucherTypes", &FindVouchersInput::voucher_types),
            records::key("from", &FindVouchersInput::from),
            records::key("to", &FindVouchersInput::to),
            records::key("amount", &FindVouchersInput::amount),
            records::key("amountTolerance", &FindVouchersInput::amount_tolerance),
            records::key("text", &FindVouchersInput::text),
            records::key<records::OptionalKind<records::UsizeKind>>("limit",
                                                                    &FindVouchersInput::limit),
            records::key("billsOnly", &FindVouchersInput::bills_only).defaults_to(false),
            records::key("paidAheadOnly", &FindVouchersInput::paid_ahead_only).defaults_to(false));
        return table;
    }
};

// One bill allocation of a ledger entry; the amount without sign, to two decimals.
struct BillAllocation {
    std::string name;
    std::string bill_type;
    // The record has no side of its own, so bills of -500.0 and 500.0 both appear as 500.0 and
    // cannot be told apart here.
    double amount = 0.0;

    friend bool operator==(const BillAllocation&, const BillAllocation&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "BillAllocation", records::key("name", &BillAllocation::name),
            records::key("billType", &BillAllocation::bill_type),
            records::key("amount", &BillAllocation::amount));
        return table;
    }
};

// One ledger entry: the amount without sign, to two decimals; `side` is "debit" when
// TallyPrime's amount is below zero, else "credit".
struct FoundVoucherLine {
    std::string ledger;
    double amount = 0.0;
    // An entry of -1180.0 gives amount 1180.0 and "debit"; 1180.0 gives the same amount and
    // "credit", and so does zero its side.
    std::string side;
    std::vector<BillAllocation> bills;

    friend bool operator==(const FoundVoucherLine&, const FoundVoucherLine&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "FoundVoucherLine", records::key("ledger", &FoundVoucherLine::ledger),
            records::key("amount", &FoundVoucherLine::amount),
            records::key("side", &FoundVoucherLine::side),
            records::key("bills", &FoundVoucherLine::bills));
        return table;
    }
};

// Date and type are plain texts, while the number, reference, narration, party and identifier may
// each be none, which is distinct from an empty text. The line and bill types must stay defined
// above, because each table function's return type is deduced from its body.
struct FoundVoucher {
    std::string date;
    std::string voucher_type;
    std::optional<std::string> voucher_number;
    std::optional<std::string> reference;
    std::optional<std::string> reference_date;
    std::optional<std::string> narration;
    std::optional<std::string> party_ledger;
    std::optional<std::string> master_id;
    bool cancelled = false;
    bool optional = false;
    std::vector<FoundVoucherLine> lines;

    friend bool operator==(const FoundVoucher&, const FoundVoucher&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "FoundVoucher", records::key("date", &FoundVoucher::date),
            records::key("voucherType", &FoundVoucher::voucher_type),
            records::key("voucherNumber", &FoundVoucher::voucher_number),
            records::key("reference", &FoundVoucher::reference),
            records::key("referenceDate", &FoundVoucher::reference_date),
            records::key("narration", &FoundVoucher::narration),
            records::key("partyLedger", &FoundVoucher::party_ledger),
            records::key("masterId", &FoundVoucher::master_id),
            records::key("cancelled", &FoundVoucher::cancelled),
            records::key("optional", &FoundVoucher::optional),
            records::key("lines", &FoundVoucher::lines));
        return table;
    }
};

// `ledger_bills` is none when no ledger was searched.
struct FindVouchersResult {
    // Nothing in this record ties the count to the length of `vouchers`; the code that fills it
    // must keep the two consistent.
    std::uint64_t matched = 0;
    std::uint64_t scanned = 0;
    bool truncated = false;
    std::vector<FoundVoucher> vouchers;
    // An empty list therefore means something else than none: a ledger was searched and no open
    // bills were found for it.
    std::optional<std::vector<LedgerBill>> ledger_bills;
    // A 128-bit compiler extension, not a standard integer type. It is unsigned, so a negative
    // duration assigned to it would wrap to a huge number.
    unsigned __int128 elapsed_ms = 0;

    // The elapsed time takes part, so two runs of one search with the same vouchers can still
    // compare unequal.
    friend bool operator==(const FindVouchersResult&, const FindVouchersResult&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "FindVouchersResult", records::key("matched", &FindVouchersResult::matched),
            records::key("scanned", &FindVouchersResult::scanned),
            records::key("truncated", &FindVouchersResult::truncated),
            records::key("vouchers", &FindVouchersResult::vouchers),
            records::key("ledgerBills", &FindVouchersResult::ledger_bills),
            records::key("elapsedMs", &FindVouchersResult::elapsed_ms));
        return table;
    }
};

}  // namespace zorvane::records
