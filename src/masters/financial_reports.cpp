/*
 * Each report takes the same path: a loader has `report_job` check the period and take the
 * connection snapshot, a blocking body reads the rows through `read_report_rows`, and a shaping
 * function turns them into the report. A failure at any step returns at once with its text, so no
 * half-filled report leaves here. The state is read only while the job is built; after that the
 * job is the sole input to the read. The summaries are a separate last step that consumes a
 * finished report and reads nothing from TallyPrime.
 */
#include "src/masters/financial_reports.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

#include "src/masters/gateway_calls.h"
#include "src/util/text.h"
#include "src/util/yyyymmdd.h"
#include "tally_client/client/report_operations.h"

namespace zorvane::masters {
namespace {

constexpr std::chrono::seconds report_timeout{120};
constexpr std::size_t top_trial_balance_rows = 8;
constexpr std::size_t top_profit_and_loss_lines = 10;

using ReportOperation = std::expected<std::vector<tally_client::TallyReportRow>,
                                      tally_client::TallySdkError> (*)(
    const tally_client::TallyClient&, std::optional<std::string_view>,
    std::optional<std::string_view>, bool);

// The view points into the caller's string, so that string must outlive it. Pass a named object
// such as a job field, not a temporary.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// The report's rows through the request runner under its two labels.
std::expected<std::vector<tally_client::TallyReportRow>, std::string> read_report_rows(
    const ReportJob& job, std::string operation, std::string_view call,
    ReportOperation read_report, tally::GatewayRuntime& runtime) {
    // The client is built anew for each report, and a failure here ends the read before any report
    // call is made. `operation` labels the client, while `call` labels the single request run on
    // it.
    auto gateway = open_gateway(job.connection, report_timeout, std::move(operation));
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    // The lambda captures by reference and hands out views into `job`, which works because
    // `call_tally` has the finished result in hand before this function returns and `job` belongs
    // to the caller.
    return call_tally(
        *gateway, call,
        [&](const tally_client::TallyClient& client) {
            return read_report(client, view_of(job.from), view_of(job.to), job.explode);
        },
        runtime);
}

// The amounts keep their sign and their absence here, unlike in the Trial Balance. The net profit
// search and sum depend on both.
std::vector<ReportLine> report_lines(std::vector<tally_client::TallyReportRow> rows) {
    std::vector<ReportLine> lines;
    lines.reserve(rows.size());
    for (tally_client::TallyReportRow& row : rows) {
        lines.push_back(ReportLine{std::move(row.name), row.first_amount, row.second_amount});
    }
    return lines;
}

// The magnitude of a present, non-zero amount; NaN counts as absent.
std::optional<double> magnitude(std::optional<double> amount) {
    // A first amount of -250.5 becomes 250.5, while 0, -0.0 and NaN all become none. Dropping NaN
    // here also protects the totals, since a single NaN added to a sum would turn the whole sum
    // into NaN.
    if (!amount || std::isnan(*amount) || *amount == 0.0) {
        return std::nullopt;
    }
    return std::fabs(*amount);
}

// The first `count` items ordered by `key`, largest first; equal keys keep their order.
template <typename Item, typename Key>
std::vector<Item> largest_first(const std::vector<Item>& items, std::size_t count, Key key) {
    // Positions are sorted rather than items, so only the chosen items are copied and `items`
    // stays as it was. With keys 5, 9, 9, 0 and a count of 2, the order becomes 1, 2, 0, 3 and the
    // items at 1 and 2 are returned. Fewer items than `count` simply gives a shorter list.
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A NaN key would break the ordering the sort relies on; it ranks as 0.
    auto key_of = [&](std::size_t index) {
        const double value = key(items[index]);
        return std::isnan(value) ? 0.0 : value;
    };
    // Breaking ties on the position leaves no two entries equal, so the plain sort, which promises
    // nothing about equal elements, still gives one fixed order.
    std::ranges::sort(order, [&](std::size_t left, std::size_t right) {
        const double a = key_of(left);
        const double b = key_of(right);
        return a != b ? a > b : left < right;
    });
    std::vector<Item> top;
    for (std::size_t i = 0; i < order.size() && i < count; ++i) {
        top.push_back(items[order[i]]);
    }
    return top;
}

// The checked period, the snapshot and the explode default of one report command.
std::expected<ReportJob, std::string> report_job(const tally::TallyState& state,
                                                 const ReportPeriodParams& params,
                                                 bool explode_by_default) {
    // When both dates are bad, only the message for "from" is reported, because the check stops at
    // the first failure.
    auto from = check_optional_yyyymmdd(params.from, "from");
    if (!from) {
        return std::unexpected(std::move(from.error()));
    }
    auto to = check_optional_yyyymmdd(params.to, "to");
    if (!to) {
        return std::unexpected(std::move(to.error()));
    }
    // An explode flag in the params wins even when it is false; the default applies only when the
    // flag is absent.
    return ReportJob{tally::tally_connection_for_company(state, params.company), std::move(*from),
                     std::move(*to), params.explode.value_or(explode_by_default)};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> check_optional_yyyymmdd(
    const std::optional<std::string>& text, std::string_view label) {
    // A blank text is a success holding none, not a failure. Callers therefore test the outer
    // result for errors and pass the inner optional on as an open end of the period.
    if (!text || util::trim_unicode_whitespace(*text).empty()) {
        return std::optional<std::string>{};
    }
    // The untrimmed text goes into the check so that its message can quote what was passed.
    auto checked = util::check_yyyymmdd(*text, label);
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return std::optional<std::string>(std::string(*checked));
}

// The column decides between debit and credit, not the sign: a row with first amount -1200 and
// second amount 0 gets a debit of 1200 and no credit, and adds 1200 to the debit total only. Rows
// with neither amount still stay in the list and in `row_count`.
TrialBalanceReport trial_balance_rows(std::vector<tally_client::TallyReportRow> rows,
                                      std::optional<std::string> from,
                                      std::optional<std::string> to) {
    TrialBalanceReport report;
    report.from = std::move(from);
    report.to = std::move(to);
    report.row_count = static_cast<std::uint32_t>(rows.size());
    report.rows.reserve(rows.size());
    for (tally_client::TallyReportRow& row : rows) {
        records::TrialBalanceRow shaped{std::move(row.name), magnitude(row.first_amount),
                                        magnitude(row.second_amount)};
        report.total_debit += shaped.debit.value_or(0.0);
        report.total_credit += shaped.credit.value_or(0.0);
        report.rows.push_back(std::move(shaped));
    }
    // The difference is left unrounded, so totals that agree on paper can still show a tiny binary
    // remainder. Compare it with a tolerance, not with zero.
    report.imbalance = std::fabs(report.total_debit - report.total_credit);
    return report;
}

// A matching line without amounts does not end the search. If a bare "Nett Profit" heading comes
// first and a later "Net Profit" line has only a sub amount of 250, the answer is 250.
std::optional<double> find_net_profit_line(const std::vector<ReportLine>& lines) {
    for (const ReportLine& line : lines) {
        const std::string name = util::ascii_lower(line.name);
        // TallyPrime itself spells the line "Nett Profit" or "Nett Loss".
        const bool candidate = name.find("net profit") != std::string::npos ||
                               name.find("net loss") != std::string::npos ||
                               name.find("nett profit") != std::string::npos ||
                               name.find("nett loss") != std::string::npos ||
                               name == "profit and loss a/c" || name == "profit & loss a/c";
        if (!candidate) {
            continue;
        }
        // Only presence is tested, so a main amount of 0 is returned as it is and the sub amount
        // is not looked at.
        if (line.main_amount) {
            return line.main_amount;
        }
        if (line.sub_amount) {
            return line.sub_amount;
        }
    }
    return std::nullopt;
}

std::optional<double> computed_net_profit(const std::vector<ReportLine>& lines) {
    // The sum starts as none rather than 0, which keeps "no main amounts at all" apart from
    // incomes and expenses that cancel out.
    std::optional<double> sum;
    for (const ReportLine& line : lines) {
        if (line.main_amount) {
            sum = sum.value_or(0.0) + *line.main_amount;
        }
    }
    // Rounding clears the binary remainders of the additions: 1000.10 and -400.05 give 600.05.
    // Halves round away from zero, for losses as for profits.
    if (sum) {
        sum = std::round(*sum * 100.0) / 100.0;
    }
    return sum;
}

std::expected<BalanceSheetReport, std::string> tally_get_balance_sheet_blocking(
    const ReportJob& job, tally::GatewayRuntime& runtime) {
    auto rows = read_report_rows(job, "tally_get_balance_sheet", "get_balance_sheet",
                                 &tally_client::get_balance_sheet, runtime);
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    // The count may stand beside the move because the members of a braced list are evaluated from
    // left to right, so the size is read before the rows are moved out. Keep that order if the
    // members change.
    BalanceSheetReport report{job.from, job.to, static_cast<std::uint32_t>(rows->size()),
                              report_lines(std::move(*rows))};
    return report;
}

std::expected<TrialBalanceReport, std::string> tally_get_trial_balance_blocking(
    const ReportJob& job, tally::GatewayRuntime& runtime) {
    auto rows = read_report_rows(job, "tally_get_trial_balance", "get_trial_balance",
                                 &tally_client::get_trial_balance, runtime);
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    return trial_balance_rows(std::move(*rows), job.from, job.to);
}

std::expected<ProfitAndLossReport, std::string> tally_get_profit_and_loss_blocking(
    const ReportJob& job, tally::GatewayRuntime& runtime) {
    auto rows = read_report_rows(job, "tally_get_profit_and_loss", "get_profit_and_loss",
                                 &tally_client::get_profit_and_loss, runtime);
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    // The net profit starts as none and is filled in below, since both ways of finding it work on
    // the shaped lines rather than on the raw rows.
    ProfitAndLossReport report{job.from, job.to, static_cast<std::uint32_t>(rows->size()),
                               report_lines(std::move(*rows)), std::nullopt};
    report.net_profit = find_net_profit_line(report.rows);
    // TallyPrime's own line takes precedence, even when it says 0. The sum is only a fallback, and
    // the computed flag is set only if that fallback produced a figure.
    if (!report.net_profit) {
        report.net_profit = computed_net_profit(report.rows);
        report.net_profit_computed = report.net_profit.has_value();
    }
    return report;
}

std::expected<BalanceSheetReport, std::string> load_balance_sheet(const tally::TallyState& state,
                                                                  const ReportPeriodParams& params,
                                                                  tally::GatewayRuntime& runtime) {
    const auto job = report_job(state, params, false);
    if (!job) {
        return std::unexpected(job.error());
    }
    return tally_get_balance_sheet_blocking(*job, runtime);
}

std::expected<TrialBalanceReport, std::string> load_trial_balance(const tally::TallyState& state,
                                                                  const ReportPeriodParams& params,
                                                                  tally::GatewayRuntime& runtime) {
    const auto job = report_job(state, params, true);
    if (!job) {
        return std::unexpected(job.error());
    }
    return tally_get_trial_balance_blocking(*job, runtime);
}

std::expected<ProfitAndLossReport, std::string> load_profit_and_loss(
    const tally::TallyState& state, const ReportPeriodParams& params,
    tally::GatewayRuntime& runtime) {
    const auto job = report_job(state, params, false);
    if (!job) {
        return std::unexpected(job.error());
    }
    return tally_get_profit_and_loss_blocking(*job, runtime);
}

TrialBalanceSummary summarize_trial_balance(TrialBalanceReport report) {
    TrialBalanceSummary summary;
    // Both lists are taken from the same rows, so one row can appear in both. With three debits
    // among twenty rows, the other five places go to rows without a debit, in report order,
    // because none ranks as 0.
    summary.top_debit = largest_first(report.rows, top_trial_balance_rows,
                                      [](const records::TrialBalanceRow& row) {
                                          return row.debit.value_or(0.0);
                                      });
    summary.top_credit = largest_first(report.rows, top_trial_balance_rows,
                                       [](const records::TrialBalanceRow& row) {
                                           return row.credit.value_or(0.0);
                                       });
    summary.from = std::move(report.from);
    summary.to = std::move(report.to);
    summary.row_count = report.row_count;
    summary.total_debit = report.total_debit;
    summary.total_credit = report.total_credit;
    summary.imbalance = report.imbalance;
    return summary;
}

ProfitAndLossSummary summarize_profit_and_loss(ProfitAndLossReport report) {
    ProfitAndLossSummary summary;
    summary.top_lines = largest_first(report.rows, top_profit_and_loss_lines,
                                      [](const ReportLine& line) {
                                          // The choice between the amounts goes by presence, not
                                          // size: a main amount of 0 with a sub amount of 900
                                          // ranks as 0, while no main amount and a sub amount of
                                          // -900 ranks as 900.
                                          const auto amount = line.main_amount ? line.main_amount
                                                                               : line.sub_amount;
                                          return amount ? std::fabs(*amount) : 0.0;
                                      });
    summary.from = std::move(report.from);
    summary.to = std::move(report.to);
    summary.row_count = report.row_count;
    summary.net_profit = report.net_profit;
    summary.net_profit_computed = report.net_profit_computed;
    return summary;
}

}  // namespace zorvane::masters
