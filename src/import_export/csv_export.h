// The CSV exports of a company's ledgers and of its vouchers in a period: the columns the
// user picked (or the defaults), one row per ledger, per voucher or per inventory line, the
// file written whole under a temporary name and renamed into place, so a failed export
// leaves the earlier file as it was.
//
// The files are opened in spreadsheets and their texts come from the books, so every text
// cell that could start a formula is written with a leading "'"; number cells (amount, qty,
// rate, taxable_value, cgst, sgst, igst) are written as they are.
//
// The blocking bodies read TallyPrime (120 s per request) and write the file on the calling
// thread; the rest are pure functions. Any thread.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/import_export/export_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"
#include "src/util/rows.h"
#include "tally_client/client/tally_group.h"
#include "tally_client/client/tally_voucher.h"

namespace zorvane::import_export {

// "name", "parent".
[[nodiscard]] const std::vector<std::string>& default_ledger_columns();
// The eight voucher columns, or with `per_item` those and the eight item columns.
[[nodiscard]] const std::vector<std::string>& default_voucher_columns(bool per_item);

// The requested columns trimmed, blank ones dropped (case and duplicates kept, names not
// checked); the defaults when none are requested or the list is empty. A list of blanks
// only gives no columns at all.
[[nodiscard]] std::vector<std::string> export_columns_or_default(
    const std::optional<std::vector<std::string>>& requested,
    const std::vector<std::string>& defaults);

// Whether a voucher column holds numbers (left as they are in the file).
[[nodiscard]] bool is_number_column(std::string_view column);

// One row per ledger, in the given order: its name, its parent (or "") and "" for any other
// column.
[[nodiscard]] std::vector<util::Row> ledger_export_rows(
    const std::vector<tally_client::TallyLedger>& ledgers, const std::vector<std::string>& columns);

// Keeps the vouchers whose type name equals one of `voucher_types` (each trimmed, ASCII case
// aside; the type name as TallyPrime sent it). An absent or empty list keeps every voucher.
void keep_voucher_types(std::vector<tally_client::TallyVoucher>& vouchers,
                        const std::optional<std::vector<std::string>>& voucher_types);

// One row per voucher, or with `per_item` one per inventory line of a voucher that has any
// (the voucher's cells repeated); a voucher without inventory lines gives one row whose item
// cells are empty.
[[nodiscard]] std::vector<util::Row> voucher_export_rows(
    std::span<const tally_client::TallyVoucher> vouchers, const std::vector<std::string>& columns,
    bool per_item);

// The ledgers of the snapshot's company (operation "tally_export_ledgers", call
// "get_ledgers") written to `dest_path`. Failures: the client's text, the writer's.
[[nodiscard]] std::expected<CsvExportResult, std::string> tally_export_ledgers_blocking(
    const tally::TallyConnection& snapshot, const std::vector<std::string>& columns,
    const std::string& dest_path,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// What the voucher export reads and writes; the days already checked and trimmed.
struct VoucherExportRequest {
    std::string from;
    std::string to;
    std::optional<std::vector<std::string>> voucher_types;
    std::vector<std::string> columns;
    bool per_item = false;
    std::string dest_path;
};

// The vouchers of the period, one month per request (operation "tally_export_vouchers"),
// filtered by type and written to the request's path. Failures: the first failing month's
// text, the writer's.
[[nodiscard]] std::expected<CsvExportResult, std::string> tally_export_vouchers_blocking(
    const tally::TallyConnection& snapshot, const VoucherExportRequest& request,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::import_export
