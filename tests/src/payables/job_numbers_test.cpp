// The job numbers of payables: the filter of the request, the order of the answer, and the
// financial year a date belongs to.
#include "src/payables/job_numbers.h"

#include <gtest/gtest.h>

#include "tests/src/masters/masters_fake_tally.h"

namespace zorvane::payables {
namespace {

using namespace std::chrono;

// Builds one cost centre element as test input. The name goes into the attribute without escaping,
// so callers must pass names free of quotes and markup.
std::string centre(std::string_view name, std::string_view master_id) {
    std::string text = "<COSTCENTRE NAME=\"" + std::string(name) + "\" RESERVEDNAME=\"\">";
    // An empty id leaves the MASTERID element out altogether, which is how the table gets a centre
    // with a missing id rather than an empty one.
    if (!master_id.empty()) {
        text += "<MASTERID TYPE=\"Number\">" + std::string(master_id) + "</MASTERID>";
    }
    return text + "</COSTCENTRE>";
}

// Runs the parser alone on hand-built answers. N.A. goes ahead of every id: with id 5 it still
// precedes J-102 with 41. Duplicates are dropped after sorting and only between neighbours, so ids
// A 9, A 9, B 5, A 3 give A, B, A.
TEST(JobNumbers, OrderOfTheAnswer) {
    const struct {
        const char* what;
        std::string answer;
        std::vector<std::string> expected;
    } cases[] = {
        {"N.A. first, then the highest master id",
         centre("J-101", " 40") + centre("N.A.", " 5") + centre("J-102", " 41"),
         {"N.A.", "J-102", "J-101"}},
        {"equal master ids by name", centre("J-B", "7") + centre("J-A", "7"), {"J-A", "J-B"}},
        {"a missing or unreadable master id counts as 0",
         centre("J-0", "") + centre("J-X", "x") + centre("J-1", "+1"), {"J-1", "J-0", "J-X"}},
        {"a master id beyond 32 bits", centre("J-small", "4294967295") + centre("J-big", "18446744073709551615"),
         {"J-big", "J-small"}},
        {"adjacent duplicates once, others twice",
         centre("A", "9") + centre("A", "9") + centre("B", "5") + centre("A", "3"), {"A", "B", "A"}},
        {"names trimmed; blank names and bare elements left out",
         centre("  J-7 ", "7") + centre(" ", "9") +
             "<COSTCENTRE><NAME>J-8</NAME><MASTERID>8</MASTERID></COSTCENTRE>" +
             "<COSTCENTRE RESERVEDNAME=\"\"><NAME>J-9</NAME></COSTCENTRE>",
         {"J-7"}},
        {"n.a. in another case is an ordinary name", centre("n.a.", "1") + centre("J-2", "2"),
         {"J-2", "n.a."}},
        {"an empty answer", "<ENVELOPE></ENVELOPE>", {}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(parse_job_numbers(test.answer), test.expected) << test.what;
    }
}

// The year turns on 1 April: 31 March 2024 still belongs to 23-24, and the next day opens 24-25.
// Both halves keep two digits across the century, so January 2000 counts from 1999 and gives
// /99-00.
TEST(JobNumbers, FinancialYearSuffix) {
    const struct {
        year_month_day day;
        const char* expected;
    } cases[] = {
        {2024y / April / 1d, "/24-25"},
        {2025y / March / 31d, "/24-25"},
        {2024y / March / 31d, "/23-24"},
        {2000y / January / 15d, "/99-00"},
        {1999y / December / 31d, "/99-00"},
        {2009y / April / 1d, "/09-10"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(financial_year_suffix(test.day), test.expected) << test.expected;
    }
}

// Both arguments end up inside quoted strings of the formula, where a quote of their own would
// close the string early. The second call puts quotes in each and must give the same text as the
// first.
TEST(JobNumbers, FilterFormulaDropsDoubleQuotes) {
    EXPECT_EQ(job_cost_centre_filter("Job No", "/24-25"),
              "$Category = \"Job No\" AND ($Name ENDING WITH \"/24-25\" OR $Name = \"N.A.\")");
    EXPECT_EQ(job_cost_centre_filter("Job \"No\"", "/\"24-25"),
              "$Category = \"Job No\" AND ($Name ENDING WITH \"/24-25\" OR $Name = \"N.A.\")");
}

// Runs the whole path from request to parsed list against the double, so the filter has to select
// by year and keep N.A. in both answers.
TEST(JobNumbers, TheDoubleAnswersTheYearsJobs) {
    auto companies = fakes::load_fake_companies_file(fakes::voucher_series_company_fixture_path());
    ASSERT_TRUE(companies.has_value()) << companies.error();
    masters::MastersFakeTally tally{*companies};
    EXPECT_EQ(tally_job_numbers_blocking(tally.connection(), "ACME Traders", "Job No", "/24-25",
                                         tally.harness.runtime),
              (std::vector<std::string>{"N.A.", "101/24-25", "100/24-25"}));
    EXPECT_EQ(tally_job_numbers_blocking(tally.connection(), "ACME Traders", "Job No", "/23-24",
                                         tally.harness.runtime),
              (std::vector<std::string>{"N.A.", "102/23-24"}));
    const auto requests = tally.fake->requests();
    // The count is asserted before indexing, since requests[0] would be out of bounds on an empty
    // list.
    ASSERT_EQ(requests.size(), 2U);
    const std::string text = requests[0].text.value_or("");
    EXPECT_NE(text.find("<COLLECTION NAME=\"JobNumbers\" ISMODIFY=\"No\"><TYPE>CostCentre</TYPE>"
                        "<FETCH>Name, MasterID</FETCH><FILTER>JobNumbersFilter</FILTER>"),
              std::string::npos);
    EXPECT_EQ(tally.calls(), (std::vector<std::string>{"export post_xml", "export post_xml"}));
}

}  // namespace
}  // namespace zorvane::payables
