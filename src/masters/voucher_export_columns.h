// The columns of the voucher CSV export: one text cell per column the user picked, for a
// voucher row or, with one of its inventory entries, an item row. Column names are matched
// byte for byte; an unknown name gives an empty cell. Numbers have exactly two decimals.
// Pure functions; no TallyPrime call, no failure.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tally_client/client/tally_voucher.h"

namespace zorvane::masters {

// One cell per column, in the order of `columns`.
[[nodiscard]] std::vector<std::string> voucher_export_row(
    std::span<const std::string> columns, const tally_client::TallyVoucher& voucher,
    const tally_client::TallyInventoryEntry* item = nullptr);

// The same written into `cells`, which holds one text per column.
void voucher_export_cells(std::span<const std::string> columns,
                          const tally_client::TallyVoucher& voucher,
                          const tally_client::TallyInventoryEntry* item,
                          std::span<std::string> cells);

}  // namespace zorvane::masters
