// `tally_next_voucher_number` and `tally_job_numbers` as `zorvane call` runs them, against the
// double serving tests/fakes/fixtures/voucher_series_company.json: Purchase numbered
// "Automatic (Manual Override)" with INV/ from 1 April 2023 and PUR/ from 1 April 2024, width 4
// with zero fill and a yearly restart; Local Purchase under it without a series; Import
// Purchase numbered plainly automatic; Sales; and the job cost centres of two years.
#include "src/payables/next_voucher_number_commands.h"

#include <gtest/gtest.h>

#include "tests/src/masters/masters_fake_tally.h"
#include "tests/support/command_fixture.h"

namespace zorvane::payables {
namespace {

// A load failure is reported with EXPECT because ASSERT cannot be used in a function that returns
// a value. The empty list returned then lets the fixture finish constructing.
std::vector<fakes::FakeCompany> numbering_companies() {
    auto companies = fakes::load_fake_companies_file(fakes::voucher_series_company_fixture_path());
    EXPECT_TRUE(companies.has_value()) << companies.error();
    return companies.value_or(std::vector<fakes::FakeCompany>{});
}

class NumberingCommands : public testing::CommandFixture {
  protected:
    // The base fixture has to be set up first, because the command call and the context used below
    // come from it. The port is read from the running double, so the commands reach this test's
    // own instance.
    void SetUp() override {
        CommandFixture::SetUp();
        ASSERT_EQ(call("tally_set_config", R"({"host":"127.0.0.1","port":)" +
                                               std::to_string(tally_.fake->port()) + "}"),
                  "null");
        // A read leaves the caches as it found them.
        context->tally.store_group_cache("ACME Traders", {});
    }

    // Gives the request bodies in the order the double recorded them. A request without text
    // becomes an empty string, so the indexes and counts the tests rely on still match the
    // requests sent.
    std::vector<std::string> request_texts() const {
        std::vector<std::string> texts;
        for (const auto& request : tally_.fake->requests()) {
            texts.push_back(request.text.value_or(""));
        }
        return texts;
    }

    // Constructed with the fixture, before SetUp asks for its port. GoogleTest builds a new
    // fixture for each test, so the recorded requests start empty every time.
    masters::MastersFakeTally tally_{numbering_companies()};
};

// Leaving voucherType out means Purchase. The date 15 May 2024 falls in the window from 1 April
// 2024 to 31 March 2025, and the number 13 is filled with zeros to width 4, giving PUR/0013.
TEST_F(NumberingCommands, NextPurchaseNumberInTheYearsWindow) {
    EXPECT_EQ(call("tally_next_voucher_number", R"({"company":"ACME Traders","date":"20240515"})"),
              R"({"voucherType":"Purchase","number":"PUR/0013","prefix":"PUR/",)"
              R"("periodFrom":"20240401","periodTo":"20250331"})");
    const auto texts = request_texts();
    // The order matters to the checks below: the series is read first, because it decides the
    // window whose start the second request carries as SVFROMDATE.
    ASSERT_EQ(texts.size(), 2U) << "no voucher-type request for Purchase";
    EXPECT_NE(texts[0].find("<ID>PayableVchSeries</ID>"), std::string::npos);
    EXPECT_NE(texts[1].find("<SVFROMDATE TYPE=\"Date\">01-Apr-2024</SVFROMDATE>"), std::string::npos);
    EXPECT_TRUE(context->tally.cached_groups("ACME Traders").has_value());
    EXPECT_TRUE(tally_.model.unanswered_requests().empty());
}

// Blanks around the arguments and the case of the type are ignored, while the answer uses the
// spelling of the books. With no INV/ number found in the window, counting starts at 1.
TEST_F(NumberingCommands, LastYearsWindowWithItsOwnPrefix) {
    EXPECT_EQ(call("tally_next_voucher_number",
                   R"({"company":" ACME Traders ","voucherType":" purchase ","date":" 20240315 "})"),
              R"({"voucherType":"Purchase","number":"INV/0001","prefix":"INV/",)"
              R"("periodFrom":"20230401","periodTo":"20240331"})")
        << "PUR/0040 is a number of that year, but not of its prefix INV/";
}

// A null answer is a normal result here, not an error. The calls share one context, so the running
// totals also show what is reused: 3 requests for the first call, then 1 more for the second.
TEST_F(NumberingCommands, TypesWithoutANumberOfOurs) {
    EXPECT_EQ(call("tally_next_voucher_number",
                   R"({"company":"ACME Traders","voucherType":"local purchase","date":"20240515"})"),
              "null");
    EXPECT_EQ(request_texts().size(), 3U)
        << "the company's masters (voucher types, ledger tax fields), then the series; no numbers";
    EXPECT_EQ(call("tally_next_voucher_number",
                   R"({"company":"ACME Traders","voucherType":"Import Purchase","date":"20240515"})"),
              "null");
    EXPECT_EQ(request_texts().size(), 4U) << "the masters are kept: only the series is read";
    EXPECT_EQ(call("tally_next_voucher_number",
                   R"({"company":"ACME Traders","voucherType":null,"date":"20220101"})"),
              "null")
        << "a date no series covers";
}

TEST_F(NumberingCommands, RefusedArgumentsAndTypes) {
    EXPECT_EQ(call("tally_next_voucher_number",
                   R"({"company":"ACME Traders","voucherType":"Sales","date":"20240515"})"),
              "error: Sales is not a Purchase voucher type.");
    EXPECT_EQ(call("tally_next_voucher_number",
                   R"({"company":"ACME Traders","voucherType":"Journal","date":"20240515"})"),
              "error: No voucher type named Journal.");
    // The baseline is taken here because the two refusals above may already have sent requests.
    // The blank company and the dashed date must add none to it.
    const std::size_t sent = request_texts().size();
    EXPECT_EQ(call("tally_next_voucher_number", R"({"company":"  ","date":"20240515"})"),
              "error: company is required");
    EXPECT_EQ(call("tally_next_voucher_number", R"({"company":"ACME Traders","date":"2024-05-15"})"),
              "error: date must be YYYYMMDD, got: 2024-05-15");
    EXPECT_EQ(request_texts().size(), sent);
}

// The dates sit near the end of their years: 31 March 2025 is the last day of 24-25, and the leap
// day 29 February 2024 belongs to 23-24.
TEST_F(NumberingCommands, JobNumbersOfTheFinancialYear) {
    EXPECT_EQ(call("tally_job_numbers", R"({"company":"ACME Traders","date":"20250331"})"),
              R"(["N.A.","101/24-25","100/24-25"])");
    const auto texts = request_texts();
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_NE(texts[0].find("$Category = \"Job No\" AND ($Name ENDING WITH \"/24-25\" OR "
                            "$Name = \"N.A.\")"),
              std::string::npos);
    EXPECT_EQ(call("tally_job_numbers", R"({"company":"ACME Traders","date":"20240229"})"),
              R"(["N.A.","102/23-24"])");
    EXPECT_TRUE(context->tally.cached_groups("ACME Traders").has_value());
}

// Two checks with different messages are told apart. 20230229 and 20241301 have eight digits and
// pass the form check, then fail as calendar days; 2024022 has seven digits and fails on form. The
// final check covers all four calls.
TEST_F(NumberingCommands, JobNumbersRefuseDaysThatDoNotExist) {
    EXPECT_EQ(call("tally_job_numbers", R"({"company":"ACME Traders","date":"20230229"})"),
              "error: input is out of range");
    EXPECT_EQ(call("tally_job_numbers", R"({"company":"ACME Traders","date":"20241301"})"),
              "error: input is out of range");
    EXPECT_EQ(call("tally_job_numbers", R"({"company":"ACME Traders","date":"2024022"})"),
              "error: date must be YYYYMMDD, got: 2024022");
    EXPECT_EQ(call("tally_job_numbers", R"({"company":"","date":"20240229"})"),
              "error: company is required");
    EXPECT_TRUE(request_texts().empty());
}

}  // namespace
}  // namespace zorvane::payables
