// The checks a supplier invoice passes before anything of it reaches TallyPrime, and the
// payable they make of it: every text trimmed, amounts rounded to two decimals, the lines,
// jobs, custom fields and the ledgers and groups the recording must look up, the supplier's
// amount, and the connection of the payable's own company. Also the three fallbacks the
// recording uses for lookups whose failure it survives.
//
// Validation is pure apart from the one copy of the connection under TallyState's lock; it
// sends nothing. Any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "records/payable_records.h"
#include "src/payables/payable_lines.h"
#include "src/payables/purchase_voucher_xml.h"
#include "src/payables/tds_rounding_ledgers.h"
#include "src/payables/voucher_series.h"
#include "src/tally/tally_state.h"

namespace zorvane::payables {

using records::PurchaseCustomFields;
using records::PurchaseEntryMode;
using records::RecordPayableInput;

// A checked payable, owned by the one recording it is handed to.
struct ValidatedPayable {
    tally::TallyConnection connection;
    std::string company;
    // YYYYMMDD, eight digits.
    std::string date;
    // The bill's date; the voucher date when none was given.
    std::string reference_date;
    std::string invoice_number;
    std::optional<std::string> narration;
    std::string supplier_ledger;
    bool create_supplier = false;
    std::optional<std::string> supplier_gstin;
    std::optional<std::string> supplier_state;
    // At least one line.
    std::vector<ExpenseLine> expense_lines;
    std::vector<ExpenseLedgerParent> expense_parents;
    // Only lines with an amount above zero.
    std::vector<GstLine> gst_lines;
    std::optional<std::string> tds_ledger;
    // Above zero, or zero for no TDS.
    double tds_amount = 0.0;
    // Present only when the rounded round-off is not zero.
    std::optional<PurchaseRoundOff> round_off;
    std::optional<std::string> settle_with;
    std::optional<std::string> settle_bill;
    std::optional<std::string> voucher_type;
    std::optional<std::string> voucher_number;
    std::optional<std::string> job_number;
    std::vector<std::string> job_numbers;
    LineJobs line_jobs;
    PurchaseEntryMode entry_mode = PurchaseEntryMode::voucher;
    PurchaseCustomFields custom_fields;
    // Every ledger the voucher names, not de-duplicated: the supplier, the expense lines',
    // the ledgers to create, the GST lines', the TDS and the round-off ledger.
    std::vector<std::string> ledger_names;
    // The parents of the expense ledgers to create, in order.
    std::vector<std::string> parent_groups;
    // What the voucher credits the supplier, rounded to two decimals, above zero.
    double supplier_amount = 0.0;
};

// The payable, or the message of the first check it fails (in the order the checks run:
// company, date, invoice number, ledgers, amounts, GST lines, TDS, round-off, reference date,
// field profile, custom field tags, supplier amount, job split).
[[nodiscard]] std::expected<ValidatedPayable, std::string> validate_payable_input(
    const RecordPayableInput& input, const tally::TallyState& state);

// Whether a user-defined field's tag can stand as an element name as it is written: ASCII
// letters, digits and underscores, not empty, not starting with a digit.
[[nodiscard]] bool is_plain_udf_tag(std::string_view tag);

// The lookups the recording survives: the value, or the default with the error dropped.
[[nodiscard]] std::optional<NumberingSeries> voucher_series_or_none(
    std::expected<std::optional<NumberingSeries>, std::string> series);
[[nodiscard]] std::optional<TdsLedgerInfo> tds_details_or_none(
    std::expected<std::optional<TdsLedgerInfo>, std::string> details);
[[nodiscard]] RoundingLedgerMap rounding_ledgers_or_empty(
    std::expected<RoundingLedgerMap, std::string> ledgers);

}  // namespace zorvane::payables
