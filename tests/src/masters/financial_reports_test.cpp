// The financial statements, their summaries, the GSTR-1 summary's record and the voucher
// export cells: the shaping rules on rows written by hand, and the reports of the small
// company read from the double.
#include "src/masters/financial_reports.h"

#include <gtest/gtest.h>

#include "src/masters/gstr1_summary.h"
#include "src/masters/voucher_export_columns.h"
#include "tests/src/masters/masters_fake_tally.h"

namespace zorvane::masters {
namespace {

using records::TrialBalanceRow;
using tally_client::TallyReportRow;

// Blank text counts as no date and succeeds with an empty optional. The second argument is the
// field name, which opens the error message so the caller can tell which of two dates was refused.
TEST(FinancialReports, OptionalDatesAreCheckedAfterTrimming) {
    using Checked = std::expected<std::optional<std::string>, std::string>;
    EXPECT_EQ(check_optional_yyyymmdd(std::nullopt, "from"), Checked(std::nullopt));
    EXPECT_EQ(check_optional_yyyymmdd("   ", "from"), Checked(std::nullopt));
    // The trimmed text is returned, not the caller's original with its blanks.
    EXPECT_EQ(check_optional_yyyymmdd(" 20240401 ", "from"), Checked("20240401"));
    EXPECT_EQ(check_optional_yyyymmdd("2024-04-01", "from").error(),
              "from must be YYYYMMDD, got: 2024-04-01");
    EXPECT_EQ(check_optional_yyyymmdd("2024040", "to").error(), "to must be YYYYMMDD, got: 2024040");
}

TEST(FinancialReports, TrialBalanceRowsAndTotals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row gives name, debit and credit. Signs are dropped, so a debit of -100 becomes 100,
    // and both a zero and a NaN become an absent amount. A single NaN kept in a row would turn the
    // totals into NaN.
    const TrialBalanceReport report = trial_balance_rows(
        {{"Zero and credit", 0.0, -1500.0},
         {"Both negative", -100.0, -40.0},
         {"Nothing", std::nullopt, std::nullopt},
         {"Not a number", nan, 60.0}},
        "20240401", std::nullopt);
    EXPECT_EQ(report.rows, (std::vector<TrialBalanceRow>{{"Zero and credit", std::nullopt, 1500.0},
                                                         {"Both negative", 100.0, 40.0},
                                                         {"Nothing", std::nullopt, std::nullopt},
                                                         {"Not a number", std::nullopt, 60.0}}));
    // The row without amounts still counts.
    EXPECT_EQ(report.row_count, 4U);
    EXPECT_EQ(report.total_debit, 100.0);
    EXPECT_EQ(report.total_credit, 1600.0);
    // Debits are 100 and credits 1500 + 40 + 60 = 1600, and the imbalance is the distance between
    // them, 1500, without a sign.
    EXPECT_EQ(report.imbalance, 1500.0);
    EXPECT_EQ(report.from, "20240401");
    EXPECT_EQ(report.to, std::nullopt);

    const TrialBalanceReport three =
        trial_balance_rows({{"A", 100.0, std::nullopt}, {"B", std::nullopt, 100.0}, {"C", 40.0, std::nullopt}},
                           std::nullopt, std::nullopt);
    EXPECT_EQ(three.total_debit, 140.0);
    EXPECT_EQ(three.total_credit, 100.0);
    // Here the debits are larger, 140 against 100, and the imbalance is again positive.
    EXPECT_EQ(three.imbalance, 40.0);
}

TEST(FinancialReports, TheNetProfitLine) {
    struct Case {
        std::vector<ReportLine> lines;
        std::optional<double> expected;
    };
    // The main amount wins over the sub amount, as -800 does over 5, and the sub amount serves
    // when there is no main one. Letter case does not matter and "Nett" is accepted, but the
    // spelling with "and" is not. A matching line without amounts is passed over for the next
    // match, which gives 7.
    const Case cases[] = {
        {{{"Sales", 100.0, std::nullopt}, {"Net Profit", std::nullopt, 2500.0}}, 2500.0},
        {{{"Net Loss", -800.0, 5.0}}, -800.0},
        {{{"PROFIT & LOSS A/C", 12.0, std::nullopt}}, 12.0},
        {{{"Profit and Loss A/c ", 12.0, std::nullopt}}, std::nullopt},
        {{{"Net profit", std::nullopt, std::nullopt}, {"Net Profit b/f", 7.0, std::nullopt}}, 7.0},
        {{{"Sales Accounts", 1.0, 2.0}}, std::nullopt},
        {{{"Sales Accounts", 45000.0, std::nullopt}, {"Nett Profit", 15000.0, std::nullopt}},
         15000.0},
        {{{"NETT LOSS", -800.0, std::nullopt}}, -800.0},
    };
    for (const Case& c : cases) {
        // The message takes the first line's name, so each case here needs at least one line.
        EXPECT_EQ(find_net_profit_line(c.lines), c.expected) << c.lines.front().name;
    }
}

TEST(FinancialReports, TheNetProfitWorkedOutFromTheTopLevelLines) {
    struct Case {
        std::vector<ReportLine> lines;
        std::optional<double> expected;
    };
    // The first case is 1000.10 - 300 - 200.20 = 499.90; adding the sub amount of "Sales" too
    // would count the same income twice. Without a single main amount the result is absent, not
    // zero, so an unknown profit is not shown as a profit of nothing.
    const Case cases[] = {
        // Incomes positive, expenses negative; the lines under a group carry only a sub amount.
        {{{"Sales Accounts", 1000.10, std::nullopt},
          {"Sales", std::nullopt, 1000.10},
          {"Purchase Accounts", -300.0, std::nullopt},
          {"Indirect Expenses", -200.20, std::nullopt}},
         499.9},
        {{{"Sales Accounts", 100.0, std::nullopt}, {"Indirect Expenses", -350.0, std::nullopt}},
         -250.0},
        {{{"Sales", std::nullopt, 100.0}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ compares doubles exactly, so a sum with a trailing binary remainder would fail
        // against 499.9.
        EXPECT_EQ(computed_net_profit(c.lines), c.expected);
    }
}

// Reduces rows to their names, because the ranking tests are about which rows are chosen and in
// what order.
std::vector<std::string> names(const std::vector<TrialBalanceRow>& rows) {
    std::vector<std::string> found;
    for (const TrialBalanceRow& row : rows) {
        found.push_back(row.name);
    }
    return found;
}

TEST(ReportSummaries, TheLargestDebitsCreditsAndLines) {
    // Twelve rows, five with a debit (two of them equal).
    std::vector<TallyReportRow> rows;
    const std::optional<double> debits[] = {std::nullopt, 50.0, std::nullopt, 70.0, 10.0, std::nullopt,
                                            70.0, std::nullopt, 5.0, std::nullopt, std::nullopt,
                                            std::nullopt};
    for (int i = 0; i < 12; ++i) {
        // Only R11 has a credit, so the credit ranking has one real amount to place before the
        // rest.
        rows.push_back({"R" + std::to_string(i), debits[i], i == 11 ? std::optional(3.0) : std::nullopt});
    }
    const TrialBalanceSummary summary =
        summarize_trial_balance(trial_balance_rows(rows, std::nullopt, "20240630"));
    // Largest first: 70, 70, 50, 10 and 5. R3 and R6 are equal and keep their order in the report.
    // Rows without a debit then fill the list up to eight, also in report order.
    EXPECT_EQ(names(summary.top_debit),
              (std::vector<std::string>{"R3", "R6", "R1", "R4", "R8", "R0", "R2", "R5"}));
    // R11 leads although it stands last in the report; the first seven rows follow with no credit
    // at all.
    EXPECT_EQ(names(summary.top_credit),
              (std::vector<std::string>{"R11", "R0", "R1", "R2", "R3", "R4", "R5", "R6"}));
    // Count and total cover the whole report, not just the eight rows shown: 50 + 70 + 10 + 70 + 5
    // = 205.
    EXPECT_EQ(summary.row_count, 12U);
    EXPECT_EQ(summary.total_debit, 205.0);
    EXPECT_EQ(summary.to, "20240630");

    const TrialBalanceSummary small =
        summarize_trial_balance(trial_balance_rows({{"A", 1.0, 2.0}, {"B", 3.0, 1.0}, {"C", std::nullopt, std::nullopt}},
                                                   std::nullopt, std::nullopt));
    // A report with fewer than eight rows is listed completely, and a row without amounts comes
    // last.
    EXPECT_EQ(names(small.top_debit), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(names(small.top_credit), (std::vector<std::string>{"A", "B", "C"}));

    ProfitAndLossReport report;
    // Lines rank by size without sign, so -5000 comes before 3000. "Sub only" ranks by its 700 for
    // want of a main amount, while "Main first" ranks by 100 and not by its larger sub amount of
    // 900.
    report.rows = {{"Small", 3000.0, std::nullopt},   {"Loss", -5000.0, std::nullopt},
                   {"Sub only", std::nullopt, 700.0}, {"Main first", 100.0, 900.0},
                   {"None", std::nullopt, std::nullopt}, {"Zero", 0.0, std::nullopt}};
    // Eight equal fillers bring the report to 14 lines, so the cut at ten falls among them: four
    // larger lines and six fillers.
    for (int i = 0; i < 8; ++i) {
        report.rows.push_back({"Filler " + std::to_string(i), 50.0, std::nullopt});
    }
    // The report is put together by hand, so its count has to be set to match the rows.
    report.row_count = static_cast<std::uint32_t>(report.rows.size());
    report.net_profit = -42.0;
    const ProfitAndLossSummary lines = summarize_profit_and_loss(report);
    ASSERT_EQ(lines.top_lines.size(), 10U);
    EXPECT_EQ(lines.top_lines[0].name, "Loss");
    EXPECT_EQ(lines.top_lines[1].name, "Small");
    EXPECT_EQ(lines.top_lines[2].name, "Sub only");
    EXPECT_EQ(lines.top_lines[3].name, "Main first");
    EXPECT_EQ(lines.top_lines[4].name, "Filler 0");
    EXPECT_EQ(lines.row_count, 14U);
    EXPECT_EQ(lines.net_profit, -42.0);
    // An empty report gives an empty list, with nothing ranked or padded.
    EXPECT_TRUE(summarize_profit_and_loss(ProfitAndLossReport{}).top_lines.empty());
}

TEST(FinancialReports, TheSmallCompanysStatementsAddUp) {
    MastersFakeTally tally;
    const ReportJob job{tally.connection("ACME Traders"), "20240401", "20250331", false};
    const auto trial = tally_get_trial_balance_blocking(job, tally.harness.runtime);
    ASSERT_TRUE(trial.has_value()) << trial.error();
    EXPECT_EQ(trial->row_count, trial->rows.size());
    // Exact equality with zero is intended: debits and credits of the small company balance to the
    // last digit.
    EXPECT_EQ(trial->imbalance, 0.0);
    EXPECT_EQ(trial->total_debit, 148400.0);
    const auto profit = tally_get_profit_and_loss_blocking(job, tally.harness.runtime);
    ASSERT_TRUE(profit.has_value()) << profit.error();
    EXPECT_EQ(profit->net_profit, 15000.0);
    const auto balance = tally_get_balance_sheet_blocking(job, tally.harness.runtime);
    ASSERT_TRUE(balance.has_value()) << balance.error();
    double sum = 0.0;
    for (const ReportLine& line : balance->rows) {
        // Only main amounts are added, since sub amounts break down a group and would count it
        // twice. A line without a main amount adds nothing.
        sum += line.main_amount.value_or(0.0);
    }
    // The lines carry signs, so the two sides of a balanced sheet cancel out.
    EXPECT_EQ(sum, 0.0);
    // Each statement costs exactly one call, logged under the name of its own command.
    EXPECT_EQ(tally.calls(), (std::vector<std::string>{
                                 "tally_get_trial_balance get_trial_balance",
                                 "tally_get_profit_and_loss get_profit_and_loss",
                                 "tally_get_balance_sheet get_balance_sheet"}));
    EXPECT_EQ(tally.harness.entries.front().timeout_ms, 120000);
}

TEST(Gstr1Summary, CountsAndTotalsOfTheSections) {
    tally_client::TallyGstSummary summary;
    summary.from = "20240401";
    summary.to = "20240630";
    summary.company_gstin = "29ABCDE1234F1Z5";
    summary.b2b.push_back({"29AAGCG1234B1Z2", "20240620", "Sales", std::nullopt, std::nullopt,
                           std::nullopt, 1100.0, 0.0, 99.0, 99.0, 1.0});
    summary.cdnr.push_back({"20240625", "Credit Note", "29AAGCG1234B1Z2", std::nullopt,
                            std::nullopt, std::nullopt, -100.0, 0.0, -9.0, -9.0, 0.0});
    summary.hsn.push_back({5.0, "4802", std::nullopt, 500.0, 90.0, 0.0, 0.0, 0.0});
    summary.documents.push_back({"Sales", 3, 1});
    const Gstr1Summary built = build_gstr1_summary(summary);
    EXPECT_EQ(built.source, "voucherDerived");
    // One row each in b2b, cdnr, hsn and documents, and none in the two sections left empty.
    EXPECT_EQ(built.sections, (records::Gstr1Sections{1, 0, 0, 1, 1, 1}));
    // The credit note is negative and reduces the invoice: 1100 - 100 = 1000 and 99 - 9 = 90 for
    // each of the two taxes. The last figure is the tax in total, 90 + 90 + 1 = 181. The HSN row's
    // 500 and 90 are left out, as it would count sales a second time.
    EXPECT_EQ(built.totals, (records::GstTotals{1000.0, 0.0, 90.0, 90.0, 1.0, 181.0}));
    EXPECT_EQ(built.documents, (std::vector<records::GstDocumentCount>{{"Sales", 3, 1}}));
    EXPECT_EQ(built.company_gstin, "29ABCDE1234F1Z5");
    // The flag stays false although four sections hold a row, so it is not derived from those
    // counts.
    EXPECT_FALSE(built.has_data);
}

TEST(VoucherExportColumns, CellsOfVoucherAndItemRows) {
    tally_client::TallyVoucher voucher;
    voucher.date = "20240620";
    voucher.voucher_type_name = "Sales";
    voucher.voucher_number = "S-4";
    voucher.party_gstin = "29AAGCG1234B1Z2";
    // The voucher's amount differs from the item's, so the test can tell which of the two a column
    // takes.
    voucher.amount = -2500.0;
    tally_client::TallyInventoryEntry item;
    item.stock_item_name = "Paper";
    item.amount = -1000.0;
    // Billed and actual quantity differ on purpose: the 5.00 expected below shows that the billed
    // one is preferred.
    item.billed_qty = 5.0;
    item.actual_qty = 6.0;
    item.rate = 200.0;
    item.gst_hsn_name = "4802";
    item.rate_details = {{"Central Tax", std::nullopt, 9.0}, {"UTGST", std::nullopt, 9.0},
                         {"IGST", std::nullopt, 0.0}};
    // The final "Date" differs from "date" only in its capital. Column names are matched exactly,
    // so it yields an empty cell and the row keeps its width.
    const std::vector<std::string> columns{"date", "voucher_number", "voucher_type", "party_ledger_name",
                                           "party_gstin", "place_of_supply", "amount", "narration",
                                           "hsn_code", "item_name", "qty", "rate", "taxable_value",
                                           "cgst", "sgst", "igst", "Date"};
    // Each tax is a percentage of the item's amount without its sign, 1000 x 9 / 100 = 90.00,
    // while taxable_value keeps the minus. UTGST fills the sgst column, and a rate of 0 prints
    // 0.00, not a blank.
    EXPECT_EQ(voucher_export_row(columns, voucher, &item),
              (std::vector<std::string>{"20240620", "S-4", "Sales", "", "29AAGCG1234B1Z2", "",
                                        "-2500.00", "", "4802", "Paper", "5.00", "200.00",
                                        "-1000.00", "90.00", "90.00", "0.00", ""}));
    // Without an item the item columns are blank but still present, so voucher rows and item rows
    // line up under the same headings.
    EXPECT_EQ(voucher_export_row(columns, voucher),
              (std::vector<std::string>{"20240620", "S-4", "Sales", "", "29AAGCG1234B1Z2", "",
                                        "-2500.00", "", "", "", "", "", "", "", "", "", ""}));
    // With no billed quantity, the actual one, 6.00, takes its place.
    item.billed_qty.reset();
    // Other spellings of the same taxes, in other letter case, must reach the same columns; 18
    // percent of 1000 gives 180.00.
    item.rate_details = {{"cgst", std::nullopt, 9.0}, {"SGST/UTGST", std::nullopt, 9.0},
                         {"Integrated Tax", std::nullopt, 18.0}};
    const std::vector<std::string> taxes{"qty", "cgst", "sgst", "igst"};
    EXPECT_EQ(voucher_export_row(taxes, voucher, &item),
              (std::vector<std::string>{"6.00", "90.00", "90.00", "180.00"}));
    voucher.amount.reset();
    // A missing voucher amount prints as 0.00, unlike the missing texts above, which stay blank.
    EXPECT_EQ(voucher_export_row(std::vector<std::string>{"amount"}, voucher),
              std::vector<std::string>{"0.00"});
    EXPECT_TRUE(voucher_export_row({}, voucher).empty());
}

}  // namespace
}  // namespace zorvane::masters
