// TallyPrime's three financial statements (Balance Sheet, Trial Balance, Profit and Loss) for
// an optional period, as row lists with the Trial Balance's totals and the Profit and Loss's
// net profit, and the short forms of the latter two. Nothing is cached: every call reads the
// report again, in the 120 s time-out class of reports.
//
// The loaders check the period, take the connection snapshot and run the report's body on
// the command's thread; the bodies never touch TallyState. The shaping functions are pure.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/report_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"
#include "tally_client/client/tally_report_row.h"

namespace zorvane::masters {

using records::BalanceSheetReport;
using records::ProfitAndLossReport;
using records::ProfitAndLossSummary;
using records::ReportLine;
using records::ReportPeriodParams;
using records::TrialBalanceReport;
using records::TrialBalanceSummary;

// What a report body is handed: the checked period (trimmed eight digits, or none) and the
// explode flag.
struct ReportJob {
    tally::TallyConnection connection;
    std::optional<std::string> from;
    std::optional<std::string> to;
    bool explode = false;
};

// None when the text is absent or blank; otherwise the trimmed eight digits or the message
// "{label} must be YYYYMMDD, got: {text as passed}".
[[nodiscard]] std::expected<std::optional<std::string>, std::string> check_optional_yyyymmdd(
    const std::optional<std::string>& text, std::string_view label);

// Debits and credits without sign (a zero or missing amount is none), their totals and the
// imbalance; every row kept in TallyPrime's order.
[[nodiscard]] TrialBalanceReport trial_balance_rows(std::vector<tally_client::TallyReportRow> rows,
                                                    std::optional<std::string> from,
                                                    std::optional<std::string> to);

// The amount of the first net profit or net loss line ("net profit", "net loss", TallyPrime's
// own "nett profit" and "nett loss", or exactly "profit and loss a/c" / "profit & loss a/c",
// A-Z folded) that has one, its main amount before its sub amount, sign kept.
[[nodiscard]] std::optional<double> find_net_profit_line(const std::vector<ReportLine>& lines);

// The net profit of a Profit and Loss that has no such line: the sum of its top-level lines
// (those with a main amount), which TallyPrime writes with incomes positive and expenses
// negative, so incomes less expenses; rounded to paise. None when no line has a main amount.
[[nodiscard]] std::optional<double> computed_net_profit(const std::vector<ReportLine>& lines);

[[nodiscard]] std::expected<BalanceSheetReport, std::string> tally_get_balance_sheet_blocking(
    const ReportJob& job, tally::GatewayRuntime& runtime = tally::process_gateway_runtime());
[[nodiscard]] std::expected<TrialBalanceReport, std::string> tally_get_trial_balance_blocking(
    const ReportJob& job, tally::GatewayRuntime& runtime = tally::process_gateway_runtime());
[[nodiscard]] std::expected<ProfitAndLossReport, std::string>
tally_get_profit_and_loss_blocking(const ReportJob& job,
                                   tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// Period check ("from" first), snapshot for the params' company, and the body. Explode
// defaults to true for the Trial Balance and false for the other two.
[[nodiscard]] std::expected<BalanceSheetReport, std::string> load_balance_sheet(
    const tally::TallyState& state, const ReportPeriodParams& params,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());
[[nodiscard]] std::expected<TrialBalanceReport, std::string> load_trial_balance(
    const tally::TallyState& state, const ReportPeriodParams& params,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());
[[nodiscard]] std::expected<ProfitAndLossReport, std::string> load_profit_and_loss(
    const tally::TallyState& state, const ReportPeriodParams& params,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The totals with the 8 largest debits and the 8 largest credits (stable; none counts as 0).
[[nodiscard]] TrialBalanceSummary summarize_trial_balance(TrialBalanceReport report);
// The net profit (and whether it was computed) with the 10 largest lines by the size of their main amount, else their sub
// amount (stable; none counts as 0).
[[nodiscard]] ProfitAndLossSummary summarize_profit_and_loss(ProfitAndLossReport report);

}  // namespace zorvane::masters
