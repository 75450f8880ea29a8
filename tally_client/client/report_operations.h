// Exporting TallyPrime's three financial reports ("Balance Sheet", "Trial Balance",
// "Profit and Loss") and reading them into rows. Dates are YYYYMMDD or DD-Mon-YYYY; any other
// form is the date normaliser's Validation error and nothing is sent. Plain functions on a
// shared client; they block the calling thread while they send.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tally_client/client/tally_client.h"
#include "tally_client/client/tally_report_row.h"
#include "tally_client/client/tally_sdk_error.h"

namespace zorvane::tally_client {

// The report's answer text, unread, for the current company when one is known.
[[nodiscard]] std::expected<std::string, TallySdkError> export_report(
    const TallyClient& client, std::string_view report_name,
    std::optional<std::string_view> from_date, std::optional<std::string_view> to_date,
    bool explode);

[[nodiscard]] std::expected<std::vector<TallyReportRow>, TallySdkError> get_balance_sheet(
    const TallyClient& client, std::optional<std::string_view> from_date,
    std::optional<std::string_view> to_date, bool explode);
[[nodiscard]] std::expected<std::vector<TallyReportRow>, TallySdkError> get_trial_balance(
    const TallyClient& client, std::optional<std::string_view> from_date,
    std::optional<std::string_view> to_date, bool explode);
[[nodiscard]] std::expected<std::vector<TallyReportRow>, TallySdkError> get_profit_and_loss(
    const TallyClient& client, std::optional<std::string_view> from_date,
    std::optional<std::string_view> to_date, bool explode);

}  // namespace zorvane::tally_client
