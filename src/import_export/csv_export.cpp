/*
 * Turns ledgers and vouchers read from TallyPrime into CSV rows and writes them to a file. Both
 * blocking exports take the same path: open a gateway, fetch everything, build the rows in memory,
 * then pass them to one shared writing step, stopping at the first error and returning its text.
 * Writing comes last, so a failed fetch leaves the destination untouched. One column list decides
 * both the header and the cells of each row, so the row builder and the writer must be given the
 * same list.
 */
#include "src/import_export/csv_export.h"

#include <algorithm>
#include <array>
#include <utility>

#include "src/masters/day_book.h"
#include "src/masters/gateway_calls.h"
#include "src/masters/voucher_export_columns.h"
#include "src/statements/csv_row_writer.h"
#include "src/util/atomic_file.h"
#include "src/util/text.h"
#include "tally_client/client/client_operations.h"

namespace zorvane::import_export {
namespace {

// Cells under these names skip the formula guard, so an amount such as -250.00 reaches the file
// without an apostrophe and stays a number in a spreadsheet. The match is exact: a column
// requested as "Amount" counts as text.
constexpr std::array<std::string_view, 7> number_columns{"amount", "qty",  "rate", "taxable_value",
                                                         "cgst",   "sgst", "igst"};

// Guards every text cell of a row whose number columns are marked in `numbers`.
void guard_text_cells(util::Row& row, const std::vector<bool>& numbers) {
    // `numbers` needs at least one entry per cell of the row, because it is indexed by the cell's
    // position.
    for (std::size_t index = 0; index < row.size(); ++index) {
        if (!numbers[index]) {
            statements::guard_formula_start(row[index]);
        }
    }
}

// Takes `written` by value so that its preview rows can be moved out. The path stored here is the
// one written to; the export commands replace it before they reply.
CsvExportResult export_result(const std::string& dest_path, const std::vector<std::string>& columns,
                              statements::CsvWriteOutcome written) {
    return CsvExportResult{dest_path, written.row_count, columns, written.byte_size,
                           std::move(written.preview)};
}

std::expected<CsvExportResult, std::string> write_export(const std::string& dest_path,
                                                         const std::vector<std::string>& columns,
                                                         const std::vector<util::Row>& rows) {
    auto written =
        statements::write_rows_csv(dest_path, columns, rows, util::user_file_options());
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    return export_result(dest_path, columns, std::move(*written));
}

}  // namespace

const std::vector<std::string>& default_ledger_columns() {
    static const std::vector<std::string> columns{"name", "parent"};
    return columns;
}

const std::vector<std::string>& default_voucher_columns(bool per_item) {
    static const std::vector<std::string> voucher{
        "date",        "voucher_number", "voucher_type", "party_ledger_name",
        "party_gstin", "place_of_supply", "amount",      "narration"};
    static const std::vector<std::string> item = [] {
        // Starts from a copy of the voucher list, which is why that static is initialised first.
        // The item columns are appended, giving 8 + 8 = 16 columns with hsn_code in ninth place.
        auto columns = voucher;
        for (const char* column : {"hsn_code", "item_name", "qty", "rate", "taxable_value",
                                   "cgst", "sgst", "igst"}) {
            columns.emplace_back(column);
        }
        return columns;
    }();
    return per_item ? item : voucher;
}

std::vector<std::string> export_columns_or_default(
    const std::optional<std::vector<std::string>>& requested,
    const std::vector<std::string>& defaults) {
    // Emptiness is judged before trimming, so blanks dropped below do not bring the defaults back.
    // For example, {" name ", " ", "parent"} gives {"name", "parent"}.
    if (!requested || requested->empty()) {
        return defaults;
    }
    std::vector<std::string> columns;
    for (const std::string& column : *requested) {
        if (const auto trimmed = util::trim_unicode_whitespace(column); !trimmed.empty()) {
            columns.emplace_back(trimmed);
        }
    }
    return columns;
}

bool is_number_column(std::string_view column) {
    return std::ranges::find(number_columns, column) != number_columns.end();
}

std::vector<util::Row> ledger_export_rows(const std::vector<tally_client::TallyLedger>& ledgers,
                                          const std::vector<std::string>& columns) {
    std::vector<util::Row> rows;
    rows.reserve(ledgers.size());
    for (const auto& ledger : ledgers) {
        util::Row& row = rows.emplace_back();
        row.reserve(columns.size());
        util::project_group_columns({ledger.name, ledger.parent}, columns, row);
        // Name and parent are both text, so each cell is guarded without looking at the number
        // columns, unlike in the voucher rows.
        for (std::string& cell : row) {
            statements::guard_formula_start(cell);
        }
    }
    return rows;
}

void keep_voucher_types(std::vector<tally_client::TallyVoucher>& vouchers,
                        const std::optional<std::vector<std::string>>& voucher_types) {
    if (!voucher_types || voucher_types->empty()) {
        return;
    }
    // The views point into the strings of `voucher_types`, which outlive the filtering. A blank
    // entry stays in the list as an empty name, so a list of blanks only is not treated as empty:
    // it keeps just the vouchers whose type name is empty.
    std::vector<std::string_view> wanted;
    for (const std::string& type : *voucher_types) {
        wanted.push_back(util::trim_unicode_whitespace(type));
    }
    std::erase_if(vouchers, [&](const tally_client::TallyVoucher& voucher) {
        // Whole names are compared, so "sales" keeps "Sales" but drops "Sales Return".
        return std::ranges::none_of(wanted, [&](std::string_view type) {
            return util::ascii_iequals(voucher.voucher_type_name, type);
        });
    });
}

std::vector<util::Row> voucher_export_rows(std::span<const tally_client::TallyVoucher> vouchers,
                                           const std::vector<std::string>& columns,
                                           bool per_item) {
    // The marks depend only on the columns, so they are worked out once and shared by all rows.
    std::vector<bool> numbers(columns.size());
    for (std::size_t index = 0; index < columns.size(); ++index) {
        numbers[index] = is_number_column(columns[index]);
    }
    std::vector<util::Row> rows;
    // Exact for one row per voucher, but only a starting size with `per_item`, where the vector
    // may grow further.
    rows.reserve(vouchers.size());
    const auto add_row = [&](const tally_client::TallyVoucher& voucher,
                             const tally_client::TallyInventoryEntry* item) {
        // The row starts with one empty cell per column, and the guard must run after the cells
        // are filled. The reference is valid only until the next row is added, so it stays inside
        // this call.
        util::Row& row = rows.emplace_back(columns.size());
        masters::voucher_export_cells(columns, voucher, item, row);
        guard_text_cells(row, numbers);
    };
    // With `per_item`, a voucher with three inventory lines and one with none give 3 + 1 = 4 rows;
    // without it they give 2.
    for (const auto& voucher : vouchers) {
        if (per_item && !voucher.inventory_entries.empty()) {
            for (const auto& item : voucher.inventory_entries) {
                add_row(voucher, &item);
            }
        } else {
            add_row(voucher, nullptr);
        }
    }
    return rows;
}

std::expected<CsvExportResult, std::string> tally_export_ledgers_blocking(
    const tally::TallyConnection& snapshot, const std::vector<std::string>& columns,
    const std::string& dest_path, tally::GatewayRuntime& runtime) {
    auto gateway = masters::open_gateway(snapshot, tally::report_timeout, "tally_export_ledgers");
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    auto ledgers = masters::call_tally(*gateway, "get_ledgers", tally_client::get_ledgers, runtime);
    if (!ledgers) {
        return std::unexpected(std::move(ledgers.error()));
    }
    // A company without ledgers is not an error here: the writer is still called, with no rows.
    return write_export(dest_path, columns, ledger_export_rows(*ledgers, columns));
}

std::expected<CsvExportResult, std::string> tally_export_vouchers_blocking(
    const tally::TallyConnection& snapshot, const VoucherExportRequest& request,
    tally::GatewayRuntime& runtime) {
    auto gateway = masters::open_gateway(snapshot, tally::report_timeout, "tally_export_vouchers");
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    auto vouchers = masters::fetch_vouchers_in_chunks(*gateway, snapshot.company, request.from,
                                                      request.to, runtime);
    if (!vouchers) {
        return std::unexpected(std::move(vouchers.error()));
    }
    // The fetch above is not given the types, so the whole period is read and narrowed here,
    // before any rows are built. A short type list therefore does not reduce the requests.
    keep_voucher_types(*vouchers, request.voucher_types);
    return write_export(request.dest_path, request.columns,
                        voucher_export_rows(*vouchers, request.columns, request.per_item));
}

}  // namespace zorvane::import_export
