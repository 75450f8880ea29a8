/*
 * Checks the readers that turn balance sheet, trial balance and profit and loss answers into rows,
 * and the parser for amounts. A reader remembers the latest display name and joins it to the
 * amounts found in a row element. Each row holds a name and two optional amounts, and an amount
 * that is blank or unreadable stays without a value instead of becoming 0. The same table drives
 * all three readers, since they differ in the elements they look for.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tally_client/client/answer_values.h"
#include "tally_client/client/tally_report_row.h"

namespace zorvane::tally_client {
namespace {

using Rows = std::vector<TallyReportRow>;
using Reader = Rows (*)(std::string_view);

// Adds a root element around the body without escaping it, so entities in a case reach the reader
// unchanged.
std::string envelope(std::string_view body) {
    return "<ENVELOPE>" + std::string(body) + "</ENVELOPE>";
}

// The parameters are in the order of the expected row, main before sub, but the sub amount is
// written first. An empty argument leaves a start and an end tag with no text between them. The
// name stands before the amounts, outside BSAMT.
std::string bs_line(std::string_view name, std::string_view main, std::string_view sub) {
    return "<BSNAME><DSPACCNAME><DSPDISPNAME>" + std::string(name) +
           "</DSPDISPNAME></DSPACCNAME></BSNAME><BSAMT>" + "<BSSUBAMT>" + std::string(sub) +
           "</BSSUBAMT><BSMAINAMT>" + std::string(main) + "</BSMAINAMT></BSAMT>";
}

// A name is used up by the row it joins. After the row "Only" with 1, a second BSAMT with 2 finds
// no name and gives no row. If two names come before one row, the later one wins.
TEST(ReportReaders, PairTheLastNameWithTheAmountsOfTheRow) {
    struct Case {
        const char* why;
        Reader reader;
        std::string answer;
        // The values are name, main amount and sub amount; for the trial balance the two amounts
        // are debit and credit.
        Rows expected;
    };
    // Within a row, a second amount that cannot be read wipes the first, so 5 followed by
    // "1,000.00" gives none, while a blank one leaves the 5. A name with an undefined entity is
    // ignored, so the earlier "Good" is still there to be used. A row counts only once its element
    // is closed: in the cut answer A and B are kept and C is lost. Profit and loss does not read
    // PLMAINAMT, yet the row still appears with its name.
    const Case cases[] = {
        {"balance sheet line with an empty sub amount",
         read_balance_sheet,
         envelope(bs_line("Capital Account", "-1000.00", "")),
         {{"Capital Account", -1000.0, std::nullopt}}},
        {"both columns",
         read_balance_sheet,
         envelope(bs_line("Loans", "250", "1e3")),
         {{"Loans", 250.0, 1000.0}}},
        {"row without a name gives nothing and carries nothing",
         read_balance_sheet,
         envelope("<BSAMT><BSMAINAMT>5</BSMAINAMT></BSAMT>" + bs_line("Next", "", "")),
         {{"Next", std::nullopt, std::nullopt}}},
        {"two names before one row: the second",
         read_balance_sheet,
         envelope("<DSPDISPNAME>First</DSPDISPNAME>" + bs_line("Second", "1", "")),
         {{"Second", 1.0, std::nullopt}}},
        {"a name serves one row only",
         read_balance_sheet,
         envelope(bs_line("Only", "1", "") + "<BSAMT><BSMAINAMT>2</BSMAINAMT></BSAMT>"),
         {{"Only", 1.0, std::nullopt}}},
        {"name inside the row element",
         read_balance_sheet,
         envelope("<BSAMT><BSMAINAMT>3</BSMAINAMT><DSPDISPNAME>Inner</DSPDISPNAME></BSAMT>"),
         {{"Inner", 3.0, std::nullopt}}},
        {"unreadable amount clears an earlier one",
         read_balance_sheet,
         envelope("<DSPDISPNAME>N</DSPDISPNAME><BSAMT><BSMAINAMT>5</BSMAINAMT><BSMAINAMT>1,000.00</"
                  "BSMAINAMT></BSAMT>"),
         {{"N", std::nullopt, std::nullopt}}},
        {"blank amount leaves it as it was",
         read_balance_sheet,
         envelope("<DSPDISPNAME>N</DSPDISPNAME><BSAMT><BSMAINAMT>5</BSMAINAMT><BSMAINAMT>  "
                  "</BSMAINAMT></BSAMT>"),
         {{"N", 5.0, std::nullopt}}},
        {"empty-element amount is passed over",
         read_balance_sheet,
         envelope("<DSPDISPNAME>N</DSPDISPNAME><BSAMT><BSMAINAMT/><BSSUBAMT>7</BSSUBAMT></BSAMT>"),
         {{"N", std::nullopt, 7.0}}},
        {"entity in a name",
         read_balance_sheet,
         envelope(bs_line("Profit &amp; Loss A/c", "1", "")),
         {{"Profit & Loss A/c", 1.0, std::nullopt}}},
        {"white space from a reference stays in the name",
         read_balance_sheet,
         envelope(bs_line("&#32;Spaced&#160;", "1", "")),
         {{" Spaced\u00A0", 1.0, std::nullopt}}},
        {"control reference in a name",
         read_balance_sheet,
         envelope(bs_line("&#4; Primary", "1", "")),
         {{"\x04 Primary", 1.0, std::nullopt}}},
        {"undefined entity: the name is not taken",
         read_balance_sheet,
         envelope("<DSPDISPNAME>Good</DSPDISPNAME>" + bs_line("Bad &x; name", "1", "")),
         {{"Good", 1.0, std::nullopt}}},
        {"cut inside the third row keeps two",
         read_balance_sheet,
         "<ENVELOPE>" + bs_line("A", "1", "") + bs_line("B", "2", "") +
             "<DSPDISPNAME>C</DSPDISPNAME><BSAMT><BSMAINAMT>3</BSMA",
         {{"A", 1.0, std::nullopt}, {"B", 2.0, std::nullopt}}},
        {"trial balance debit and credit columns",
         read_trial_balance,
         envelope("<DSPACCNAME><DSPDISPNAME>Cash</DSPDISPNAME></"
                  "DSPACCNAME><DSPACCINFO><DSPCLDRAMT><DSPCLDRAMTA>"
                  "500.00</DSPCLDRAMTA></DSPCLDRAMT><DSPCLCRAMT><DSPCLCRAMTA></DSPCLCRAMTA></"
                  "DSPCLCRAMT></DSPACCINFO>"),
         {{"Cash", 500.0, std::nullopt}}},
        {"trial balance ignores balance sheet elements",
         read_trial_balance,
         envelope(bs_line("X", "1", "2")),
         {}},
        {"profit and loss reads PL forms",
         read_profit_and_loss,
         envelope("<DSPDISPNAME>Sales</DSPDISPNAME><PLAMT><PLSUBAMT>-10</PLSUBAMT><BSMAINAMT>20</"
                  "BSMAINAMT></PLAMT>"),
         {{"Sales", 20.0, -10.0}}},
        {"profit and loss reads BS forms too",
         read_profit_and_loss,
         envelope(bs_line("Cost", "4", "3")),
         {{"Cost", 4.0, 3.0}}},
        {"profit and loss has no PLMAINAMT",
         read_profit_and_loss,
         envelope("<DSPDISPNAME>S</DSPDISPNAME><PLAMT><PLMAINAMT>9</PLMAINAMT></PLAMT>"),
         {{"S", std::nullopt, std::nullopt}}},
    };
    for (const auto& [why, reader, answer, expected] : cases) {
        EXPECT_EQ(reader(answer), expected) << why;
    }
}

TEST(ParseAmount, ReadsOnlyPlainDecimalNumbers) {
    struct Case {
        std::string text;
        std::optional<double> expected;
    };
    // After trimming, the whole text must be a number: "100 Dr" does not give 100, and "1,000.00"
    // gives neither 1 nor 1000. Digits may be missing on one side of the point but not on both,
    // and an exponent needs digits. "1e999" is well formed but too large for a double, so it is
    // refused like the other non-finite values.
    const Case cases[] = {
        {"-1000.00", -1000.0},
        {" 500.5 ", 500.5},
        {"+2", 2.0},
        {"1e3", 1000.0},
        {"2.5E-1", 0.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"12345678.91", 12345678.91},
        {"1,000.00", std::nullopt},
        {"100 Dr", std::nullopt},
        {"(100)", std::nullopt},
        {"\u20B9 100", std::nullopt},
        {"1 000", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
        // Non-finite values never become amounts.
        {"inf", std::nullopt},
        {"-Infinity", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        // The doubles are compared exactly, so the parser must round 12345678.91 to the same value
        // as the literal.
        EXPECT_EQ(parse_amount(text), expected) << text;
    }
    const auto negative_zero = parse_amount("-0");
    // Ends the test before an empty optional would be dereferenced below.
    ASSERT_TRUE(negative_zero.has_value());
    EXPECT_EQ(*negative_zero, 0.0);
    // Negative zero compares equal to 0.0, so the line above would pass without the sign; only
    // signbit shows that it was kept.
    EXPECT_TRUE(std::signbit(*negative_zero));
}

}  // namespace
}  // namespace zorvane::tally_client
