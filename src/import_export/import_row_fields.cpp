/*
 * Looks up the cells of a ledger or voucher row through the mapping and turns them into checked
 * values. Each reader returns at the first fault, so the order of the checks decides which finding
 * a row with several faults gets. Voucher faults come in two forms, a missing field or a worded
 * message, built by the two small helpers.
 */
#include "src/import_export/import_row_fields.h"

#include "src/util/numbers.h"
#include "src/util/text.h"
#include "src/util/yyyymmdd.h"

namespace zorvane::import_export {
namespace {

// The fault keeps only a view of the name, so the text has to outlive it; the callers pass string
// literals.
std::unexpected<VoucherRowFault> missing(std::string_view field) {
    return std::unexpected(VoucherRowFault{field, {}});
}

std::unexpected<VoucherRowFault> fault(std::string message) {
    return std::unexpected(VoucherRowFault{std::nullopt, std::move(message)});
}

}  // namespace

std::expected<std::optional<double>, std::string> read_opening_balance(
    const std::vector<std::string>& headers, const ImportRow& row, const ImportFieldMap& fields) {
    const auto cell = mapped_column_value(headers, row, fields, "opening_balance");
    if (!cell) {
        // An empty optional is a success here: the row simply gives no balance. Only a cell that
        // can't be parsed is an error.
        return std::nullopt;
    }
    const auto balance = util::parse_decimal_text(*cell);
    if (!balance) {
        return std::unexpected("opening_balance is not a number: " + std::string(*cell));
    }
    return balance;
}

std::expected<VoucherRowFields, VoucherRowFault> read_voucher_row(
    const std::vector<std::string>& headers, const ImportRow& row, const ImportFieldMap& fields,
    const std::optional<std::string>& voucher_type) {
    const auto value = [&](std::string_view field) {
        return mapped_column_value(headers, row, fields, field);
    };
    const auto date = value("date");
    if (!date) {
        return missing("date");
    }
    const auto checked_date = util::check_yyyymmdd(*date, "date");
    if (!checked_date) {
        return fault(checked_date.error());
    }
    const auto debit = value("debit_ledger");
    if (!debit) {
        return missing("debit_ledger");
    }
    const auto credit = value("credit_ledger");
    if (!credit) {
        return missing("credit_ledger");
    }
    const auto amount_text = value("amount");
    if (!amount_text) {
        return missing("amount");
    }
    const auto amount = util::parse_decimal_text(*amount_text);
    if (!amount) {
        return fault("amount is not a number: " + std::string(*amount_text));
    }
    // Amounts are posted with two decimals: one that rounds to 0.00 would post nothing.
    if (!(*amount > 0) || util::format_two_decimals(*amount) == "0.00") {
        // 0.004 is above zero but formats as 0.00, so it's refused like 0 or -5, while 0.006
        // formats as 0.01 and passes.
        return fault("amount must be greater than 0");
    }
    // A blank voucher type is refused by the posting, so it counts as none here too.
    std::string type;
    // The row's own type wins over the parameter.
    if (const auto column = value("voucher_type")) {
        type = *column;
    } else if (voucher_type && !util::trim_unicode_whitespace(*voucher_type).empty()) {
        // Trimming serves only the blank test; the parameter is kept with the spaces it came with.
        type = *voucher_type;
    } else {
        return missing("voucher_type");
    }
    return VoucherRowFields{*checked_date,      *debit,
                            *credit,            *amount,
                            std::move(type),    value("narration"),
                            value("voucher_number")};
}

}  // namespace zorvane::import_export
