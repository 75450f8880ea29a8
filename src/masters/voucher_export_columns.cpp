/*
 * Turns a voucher, optionally with one of its inventory entries, into text cells for an export.
 * voucher_export_row sizes a list to the picked columns and hands it to voucher_export_cells,
 * which asks cell for one text per column. cell tries the voucher's own columns first and the
 * item's after them; the tax columns go through tax_cell with their duty heads.
 */
#include "src/masters/voucher_export_columns.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "src/util/numbers.h"
#include "src/util/text.h"

namespace zorvane::masters {
namespace {

using tally_client::TallyInventoryEntry;
using tally_client::TallyVoucher;

// The duty heads of each tax column: the short names and TallyPrime's own.
constexpr std::array<std::string_view, 2> central_heads{"CGST", "Central Tax"};
constexpr std::array<std::string_view, 5> state_heads{"SGST", "UTGST", "SGST/UTGST", "State Tax",
                                                      "UT Tax"};
constexpr std::array<std::string_view, 2> integrated_heads{"IGST", "Integrated Tax"};

std::string amount_cell(double value) {
    return util::format_two_decimals(value);
}

// The tax of the first rate detail whose head is one of `heads` (ASCII case aside): its rate
// times the item's amount without sign, over 100; "0.00" without one or with a rate not
// above 0.
template <std::size_t Count>
std::string tax_cell(const TallyInventoryEntry& item,
                     const std::array<std::string_view, Count>& heads) {
    for (const tally_client::TallyRateDetail& detail : item.rate_details) {
        const bool named = std::ranges::any_of(heads, [&](std::string_view head) {
            return util::ascii_iequals(detail.gst_rate_duty_head, head);
        });
        if (!named) {
            continue;
        }
        // Written as a negated test so that a NaN rate also ends here. The break stops at the
        // first matching head: a later detail with the same head is not looked at.
        if (!(detail.gst_rate > 0.0)) {
            break;
        }
        // A rate of 9 on an amount of -1000 gives 9 * 1000 / 100, written as 90.00.
        return amount_cell(detail.gst_rate * std::fabs(item.amount) / 100.0);
    }
    return amount_cell(0.0);
}

std::string cell(std::string_view column, const TallyVoucher& voucher,
                 const TallyInventoryEntry* item) {
    auto text = [](const std::optional<std::string>& value) { return value.value_or(""); };
    if (column == "date") {
        return voucher.date;
    }
    if (column == "voucher_number") {
        return text(voucher.voucher_number);
    }
    if (column == "voucher_type") {
        return voucher.voucher_type_name;
    }
    if (column == "party_ledger_name") {
        return text(voucher.party_ledger_name);
    }
    if (column == "party_gstin") {
        return text(voucher.party_gstin);
    }
    if (column == "place_of_supply") {
        return text(voucher.place_of_supply);
    }
    if (column == "amount") {
        // An absent amount becomes 0.00, whereas qty and rate below stay empty when absent.
        return amount_cell(voucher.amount.value_or(0.0));
    }
    if (column == "narration") {
        return text(voucher.narration);
    }
    // The dereferences below rely on this check. The voucher's columns stay above it, so both
    // kinds of row fill them.
    if (item == nullptr) {
        return {};
    }
    if (column == "hsn_code") {
        return text(item->gst_hsn_name);
    }
    if (column == "item_name") {
        return item->stock_item_name;
    }
    if (column == "qty") {
        // Presence decides, not value: a billed quantity of 0 is still used, and only an absent
        // one falls back to the actual quantity.
        const auto quantity = item->billed_qty ? item->billed_qty : item->actual_qty;
        return quantity ? amount_cell(*quantity) : std::string();
    }
    if (column == "rate") {
        return item->rate ? amount_cell(*item->rate) : std::string();
    }
    if (column == "taxable_value") {
        return amount_cell(item->amount);
    }
    if (column == "cgst") {
        return tax_cell(*item, central_heads);
    }
    if (column == "sgst") {
        return tax_cell(*item, state_heads);
    }
    if (column == "igst") {
        return tax_cell(*item, integrated_heads);
    }
    return {};
}

}  // namespace

std::vector<std::string> voucher_export_row(std::span<const std::string> columns,
                                            const TallyVoucher& voucher,
                                            const TallyInventoryEntry* item) {
    std::vector<std::string> cells(columns.size());
    voucher_export_cells(columns, voucher, item, cells);
    return cells;
}

void voucher_export_cells(std::span<const std::string> columns, const TallyVoucher& voucher,
                          const TallyInventoryEntry* item, std::span<std::string> cells) {
    // Stops at the shorter span: three columns into five cells fill the first three and leave the
    // other two as they were.
    for (std::size_t i = 0; i < columns.size() && i < cells.size(); ++i) {
        cells[i] = cell(columns[i], voucher, item);
    }
}

}  // namespace zorvane::masters
