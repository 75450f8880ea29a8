// The payable's lines as the recording works with them: the shapers of the input records and
// the split of expense lines over the bill's jobs, in whole paise.
#include "src/payables/payable_lines.h"

#include <gtest/gtest.h>

#include "src/util/numbers.h"

namespace zorvane::payables {
namespace {

using records::PayableExpenseLineInput;
using records::PayableGstLineInput;
using records::PayableJobAmountInput;

// Turns the splits into plain pairs that can be compared with a literal list. Order and repeated
// jobs are kept, so a wrong order fails too.
std::vector<std::pair<std::string, double>> pairs(const std::vector<JobSplit>& splits) {
    std::vector<std::pair<std::string, double>> out;
    for (const JobSplit& split : splits) {
        out.emplace_back(split.job_number, split.amount);
    }
    return out;
}

// Each job but the last gets the total divided by the number of jobs, rounded down to a whole
// paisa, and the last gets the rest. Rounding down also holds below zero: -10000 paise over three
// gives -3334 twice and leaves -3332.
TEST(PayableRecordsJobAllocation, EvenSplitsInWholePaise) {
    struct Case {
        double amount;
        std::vector<std::string> jobs;
        std::vector<double> parts;
    };
    // 0.58 times 100 falls just under 58 in a double, so cutting it off instead of rounding would
    // lose a paisa. With 0.01 over three jobs the first two get zero and are still listed.
    const Case cases[] = {
        {100.0, {"J1", "J2"}, {50.0, 50.0}},
        {100.0, {"J1", "J2", "J3"}, {33.33, 33.33, 33.34}},
        {0.05, {"J1", "J2"}, {0.02, 0.03}},
        {0.21, {"J1", "J2", "J3"}, {0.07, 0.07, 0.07}},
        {0.58, {"J1", "J2"}, {0.29, 0.29}},
        {-100.0, {"J1", "J2", "J3"}, {-33.34, -33.34, -33.32}},
        {0.01, {"J1", "J2", "J3"}, {0.0, 0.0, 0.01}},
    };
    for (const Case& c : cases) {
        const auto split = allocate_expense_jobs({{"Freight", c.amount}}, std::nullopt, c.jobs);
        ASSERT_TRUE(split.has_value()) << split.error();
        ASSERT_EQ(split->size(), 1U);
        std::vector<double> parts;
        // The parts are added as whole paise, since a sum of doubles could drift and hide, or seem
        // to show, a missing paisa.
        std::int64_t paise = 0;
        for (const JobSplit& part : split->front()) {
            parts.push_back(part.amount);
            paise += std::llround(part.amount * 100.0);
        }
        EXPECT_EQ(parts, c.parts) << c.amount << " over " << c.jobs.size();
        EXPECT_EQ(paise, std::llround(c.amount * 100.0)) << c.amount;
    }

    // With many jobs the rest grows: 123457 paise over 50 is 2469 each, 49 of those make 120981,
    // and the last job takes 2476, or 24.76.
    std::vector<std::string> fifty;
    for (int job = 1; job <= 50; ++job) {
        fifty.push_back("J" + std::to_string(job));
    }
    const auto split = allocate_expense_jobs({{"Freight", 1234.57}}, std::nullopt, fifty);
    ASSERT_TRUE(split.has_value());
    ASSERT_EQ(split->front().size(), 50U);
    EXPECT_EQ(split->front().front(), (JobSplit{"J1", 24.69}));
    EXPECT_EQ(split->front().back(), (JobSplit{"J50", 24.76}));
}

TEST(PayableRecordsJobAllocation, ALinesOwnJobsAreCheckedInPaise) {
    const std::vector<std::string> jobs = {"J1", "J2"};
    // Wraps a case's jobs in the one record that belongs to the Freight line of 100.00. An empty
    // list is passed on as a present but empty list, not as a missing one.
    const auto line = [](std::vector<PayableJobAmountInput> own) {
        return std::optional<std::vector<PayableExpenseLineInput>>(
            {PayableExpenseLineInput{"Freight", 100.0, std::nullopt, std::move(own)}});
    };
    struct Case {
        std::vector<PayableJobAmountInput> own;
        std::string expected;  // the split as "J=amount;" or the message
    };
    // Each amount is rounded to paise before the sum is compared: 40.004 counts as 40.00 and fits,
    // 40.006 counts as 40.01 and gives 100.01. Job numbers are trimmed but keep their letter case,
    // and a job named twice stays as two parts. J3 with 0.004 raises no message although it is not
    // a job of the bill, because zero amounts are dropped before that check.
    const Case cases[] = {
        {{{" J1 ", 60.0}, {"J2", 40.004}}, "J1=60.00;J2=40.00;"},
        {{{"J1", 0.1}, {"J2", 99.9}}, "J1=0.10;J2=99.90;"},
        {{{"J1", 30.0}, {"J2", 30.0}, {"J1", 40.0}}, "J1=30.00;J2=30.00;J1=40.00;"},
        {{{"J1", 60.0}, {"J2", 30.0}}, "Freight: the job amounts add up to 90.00, not 100.00"},
        {{{"J1", 60.0}, {"j2", 40.0}}, "Freight: job j2 is not one of the bill's jobs"},
        {{{"J1", 99.99}, {"J2", 0.004}}, "Freight: the job amounts add up to 99.99, not 100.00"},
        {{{"J1", 60.0}, {"J2", 40.006}}, "Freight: the job amounts add up to 100.01, not 100.00"},
        // Blank jobs and amounts that round to zero are dropped; nothing left splits evenly.
        {{{"  ", 60.0}, {"J3", 0.004}}, "J1=50.00;J2=50.00;"},
        {{}, "J1=50.00;J2=50.00;"},
    };
    for (const Case& c : cases) {
        const auto split = allocate_expense_jobs({{"Freight", 100.0}}, line(c.own), jobs);
        // Puts a split or its error message into one string, so a single expected column serves
        // both outcomes.
        std::string got;
        if (split) {
            for (const JobSplit& part : split->front()) {
                got += part.job_number + "=" + util::format_two_decimals(part.amount) + ";";
            }
        } else {
            got = split.error();
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(PayableRecordsJobAllocation, LinesPairWithTheirRecordsByPosition) {
    // A float sum a hair above the line (0.1 + 0.2) is the same number of paise.
    const std::optional<std::vector<PayableExpenseLineInput>> inputs(
        {PayableExpenseLineInput{"A", 0.3, std::nullopt,
                                 std::vector<PayableJobAmountInput>{{"J1", 0.1}, {"J2", 0.2}}},
         PayableExpenseLineInput{"B", 10.0, std::nullopt, std::nullopt}});
    // C has no record at its position and B has one without jobs; both fall back to an even split
    // over the bill's jobs.
    const auto split =
        allocate_expense_jobs({{"A", 0.3}, {"B", 10.0}, {"C", 1.0}}, inputs, {"J1", "J2"});
    ASSERT_TRUE(split.has_value()) << split.error();
    EXPECT_EQ(pairs((*split)[0]),
              (std::vector<std::pair<std::string, double>>{{"J1", 0.1}, {"J2", 0.2}}));
    EXPECT_EQ(pairs((*split)[1]),
              (std::vector<std::pair<std::string, double>>{{"J1", 5.0}, {"J2", 5.0}}));
    EXPECT_EQ(pairs((*split)[2]),
              (std::vector<std::pair<std::string, double>>{{"J1", 0.5}, {"J2", 0.5}}));

    // One bill job: no split at all, whatever the line names.
    const std::optional<std::vector<PayableExpenseLineInput>> naming_others(
        {PayableExpenseLineInput{"A", 10.0, std::nullopt,
                                 std::vector<PayableJobAmountInput>{{"X", 1.0}}}});
    // The result still holds one empty list per line, so it can be indexed like the lines. The
    // foreign job X and its amount that doesn't add up are not checked here.
    const auto single = split_jobs_per_line({{"A", 10.0}, {"B", 5.0}}, naming_others, {"J1"});
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(*single, (LineJobs{{}, {}}));
    const auto none = split_jobs_per_line({{"A", 10.0}}, std::nullopt, {});
    EXPECT_EQ(*none, (LineJobs{{}}));
}

TEST(PayableRecordsShapers, InputLinesBecomeTheRecordingsLines) {
    // Halves round away from zero, so 10.125 becomes 10.13 and -0.125 becomes -0.13. The double
    // nearest to 1.005 lies just below it and therefore gives 1.0.
    const std::vector<PayableExpenseLineInput> lines = {
        {" Freight ", 10.125, "  Indirect Expenses ", std::nullopt},
        {"Rent", -0.125, "   ", std::nullopt},
        {"Wages", 1.005, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(collect_rounded_lines(lines),
              (std::vector<ExpenseLine>{{"Freight", 10.13}, {"Rent", -0.13}, {"Wages", 1.0}}));
    // Only Freight yields a parent group: the blank one of Rent counts as none, like the missing
    // one of Wages.
    EXPECT_EQ(collect_payable_records(lines),
              (std::vector<ExpenseLedgerParent>{{"Freight", "Indirect Expenses"}}));

    // Only amounts above zero are kept, and the ledger name passes through with its blanks.
    const std::vector<GstLine> gst = collect_payable_input_lines({{"cgst", " Input CGST ", 90.0},
                                                                  {"sgst", "Input SGST", 0.0},
                                                                  {"igst", "Input IGST", -5.0}});
    EXPECT_EQ(gst, (std::vector<GstLine>{{"cgst", " Input CGST ", 90.0}}));
    std::vector<std::string> names = {"Supplier"};
    // Appends to the names already in the list, and this is where the blanks around the ledger
    // name are removed.
    collect_trimmed_strings(gst, names);
    EXPECT_EQ(names, (std::vector<std::string>{"Supplier", "Input CGST"}));

    // Trims, drops blanks and keeps the first of equal numbers in their order. J1 and j1 stay
    // apart, in line with the split, which refuses j2 for J2.
    EXPECT_EQ(collect_job_numbers({" J1 ", "", "J2", "J1", "  ", "j1"}),
              (std::vector<std::string>{"J1", "J2", "j1"}));
}

}  // namespace
}  // namespace zorvane::payables
