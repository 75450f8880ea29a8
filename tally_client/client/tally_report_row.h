// TallyReportRow: one account line of the Balance Sheet, Trial Balance or Profit and Loss
// answer, with its display name and up to two amounts. The readers compute no totals.
// Plain values; pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::tally_client {

struct TallyReportRow {
    // Never empty. Kept as decoded: Unicode white space that a character reference put at
    // its ends stays.
    std::string name;
    // The main column (Balance Sheet, Profit and Loss) or the debit column (Trial Balance).
    std::optional<double> first_amount;
    // The sub column, or the credit column of the Trial Balance.
    std::optional<double> second_amount;

    friend bool operator==(const TallyReportRow&, const TallyReportRow&) = default;
};

// Rows in the order their row elements end. A row whose element has not ended is lost; a
// fault in the XML ends the reading with the rows completed before it. Never fail.
[[nodiscard]] std::vector<TallyReportRow> read_balance_sheet(std::string_view answer);
[[nodiscard]] std::vector<TallyReportRow> read_trial_balance(std::string_view answer);
[[nodiscard]] std::vector<TallyReportRow> read_profit_and_loss(std::string_view answer);

}  // namespace zorvane::tally_client
