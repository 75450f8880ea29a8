// The fields of one import row as both the dry run and the import read them, so a row the
// dry run passes is a row the import sends: the opening balance of a ledger and the checked
// fields of a voucher. The two steps word their findings differently; what they check, and
// in which order, is this one code. Pure functions; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/import_export/import_csv.h"

namespace zorvane::import_export {

// A ledger row's opening balance: absent when the row gives none; a finite decimal number
// otherwise. Failure: "opening_balance is not a number: " and the cell.
[[nodiscard]] std::expected<std::optional<double>, std::string> read_opening_balance(
    const std::vector<std::string>& headers, const ImportRow& row, const ImportFieldMap& fields);

// A voucher row that passed its checks. The views point into the table.
struct VoucherRowFields {
    std::string_view date;  // eight digits, trimmed
    std::string_view debit_ledger;
    std::string_view credit_ledger;
    // Finite, and at least 0.01 once rounded to the two decimals it is posted with.
    double amount = 0.0;
    // The row's own voucher type, else the command's parameter as given.
    std::string voucher_type;
    std::optional<std::string_view> narration;
    std::optional<std::string_view> voucher_number;
};

// The first check a voucher row fails: a field it lacks (`missing_field` names it:
// "date", "debit_ledger", "credit_ledger", "amount" or "voucher_type"), or another fault
// whose text is `message` ("date must be YYYYMMDD, got: ...", "amount is not a number:
// ...", "amount must be greater than 0").
struct VoucherRowFault {
    std::optional<std::string_view> missing_field;
    std::string message;
};

// Checks in this order: date present, date of eight digits, debit ledger, credit ledger,
// amount present, amount a finite number, amount above 0 at two decimals, a voucher type
// (the row's, else a parameter that is not blank).
[[nodiscard]] std::expected<VoucherRowFields, VoucherRowFault> read_voucher_row(
    const std::vector<std::string>& headers, const ImportRow& row, const ImportFieldMap& fields,
    const std::optional<std::string>& voucher_type);

}  // namespace zorvane::import_export
