// The records of a Journal voucher: the journal as the user interface composes it (lines with
// their sides and optional GST figures, an optional GST stat adjustment), the only argument of
// both the check and the recording, and the outcome of recording it. The readers check keys,
// kinds and presence only; every rule on the values (the date's form, the number of lines,
// the spellings of a side, amounts above 0, the GST rate's range, the natures) belongs to the
// journal commands and their messages.
// Plain values with their tables; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/record_table.h"

namespace zorvane::records {

struct JournalLineInput {
    std::string ledger;
    // "dr"/"debit" or "cr"/"credit", any case, checked by the commands.
    std::string side;
    // Above 0, checked by the commands.
    double amount = 0.0;
    // Percent; given together with `taxable_value` or not at all.
    std::optional<double> gst_rate;
    std::optional<double> taxable_value;

    friend bool operator==(const JournalLineInput&, const JournalLineInput&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "JournalLineInput", records::key("ledger", &JournalLineInput::ledger),
            records::key("side", &JournalLineInput::side),
            records::key("amount", &JournalLineInput::amount),
            records::key("gstRate", &JournalLineInput::gst_rate),
            records::key("taxableValue", &JournalLineInput::taxable_value));
        return table;
    }
};

// The nature of a GST tax adjustment TallyPrime records on the voucher.
struct StatAdjustmentInput {
    std::string nature;
    // Only for the natures that take one.
    std::optional<std::string> additional_nature;

    friend bool operator==(const StatAdjustmentInput&, const StatAdjustmentInput&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "StatAdjustmentInput", records::key("nature", &StatAdjustmentInput::nature),
            records::key("additionalNature", &StatAdjustmentInput::additional_nature));
        return table;
    }
};

struct RecordJournalInput {
    std::string company;
    // YYYYMMDD, checked by the commands.
    std::string date;
    std::optional<std::string> narration;
    std::vector<JournalLineInput> lines;
    std::optional<StatAdjustmentInput> stat_adjustment;

    friend bool operator==(const RecordJournalInput&, const RecordJournalInput&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "RecordJournalInput", records::key("company", &RecordJournalInput::company),
            records::key("date", &RecordJournalInput::date),
            records::key("narration", &RecordJournalInput::narration),
            records::key("lines", &RecordJournalInput::lines),
            records::key("statAdjustment", &RecordJournalInput::stat_adjustment));
        return table;
    }
};

// The reply of `tally_record_journal`; written only.
struct RecordJournalResult {
    // TallyPrime's MasterID of the new Journal, trimmed.
    std::string master_id;
    // The number TallyPrime gave it, as read back.
    std::optional<std::string> voucher_number;
    std::string date;
    // The sum of the debit lines, rounded to two decimals.
    double total = 0.0;
    // The tax adjustment TallyPrime reports on the voucher when read back.
    std::optional<std::string> tax_adjustment;
    // The journal was read back and found as posted.
    bool verified = false;
    std::string message;

    friend bool operator==(const RecordJournalResult&, const RecordJournalResult&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "RecordJournalResult", records::key("masterId", &RecordJournalResult::master_id),
            records::key("voucherNumber", &RecordJournalResult::voucher_number),
            records::key("date", &RecordJournalResult::date),
            records::key("total", &RecordJournalResult::total),
            records::key("taxAdjustment", &RecordJournalResult::tax_adjustment),
            records::key("verified", &RecordJournalResult::verified),
            records::key("message", &RecordJournalResult::message));
        return table;
    }
};

}  // namespace zorvane::records
