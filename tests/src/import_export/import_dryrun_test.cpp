// The dry run: each check's findings and counts, the stop once both lists are full, and the
// ledger list read from the TallyPrime double.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/reply_encoders.h"
#include "src/import_export/import_dryrun.h"
#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"
#include "tests/src/tally/gateway_harness.h"
#include "tests/support/closed_port.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::import_export {
namespace {

// Runs the checks on CSV text without a gateway: the caller passes the company's ledgers in
// existing, with names already in lower case. A parse fault is only an EXPECT here because gtest's
// ASSERT macros need a function that returns void.
ImportDryRunResult dry_run(const std::string& csv, ImportEntityType entity,
                           const ImportFieldMap& fields,
                           const std::optional<std::string>& voucher_type = std::nullopt,
                           const LedgerNameSet& existing = {}) {
    auto table = parse_import_csv(csv);
    EXPECT_TRUE(table.has_value()) << table.error();
    return dry_run_table(*table, entity, ImportMapping{fields}, voucher_type, existing);
}

const ImportFieldMap ledger_fields{
    {"name", "name"}, {"parent", "parent"}, {"opening_balance", "opening_balance"}};

TEST(DryRun, GroupsWithoutANameAreAllCountedAndTwentyFiveListed) {
    std::string csv = "name,parent\n";
    for (int row = 0; row < 30; ++row) {
        csv += ",Primary\n";
    }
    csv += "Named,Primary\n";
    const auto result = dry_run(csv, ImportEntityType::group, {{"name", "name"}});
    EXPECT_EQ(result.total_rows, 31u);
    EXPECT_EQ(result.error_count, 30u);
    ASSERT_EQ(result.errors.size(), 25u);
    EXPECT_EQ(result.errors.front(), (ImportLineError{2, "missing required field: name"}));
    EXPECT_EQ(result.errors.back().row, 26u);
    EXPECT_EQ(result.will_create, 1u);
    EXPECT_EQ(result.warning_count, 0u);
}

// 25 rows without a name, 25 without a parent, 10 complete: the loop ends after row 50.
TEST(DryRun, StopsOnceBothListsAreFull) {
    std::string csv = "name,parent,opening_balance\n";
    for (int row = 0; row < 25; ++row) {
        csv += ",Group,1\n";
    }
    for (int row = 0; row < 25; ++row) {
        csv += "No Parent " + std::to_string(row) + ",,1\n";
    }
    for (int row = 0; row < 10; ++row) {
        csv += "Complete " + std::to_string(row) + ",Group,1\n";
    }
    const auto result = dry_run(csv, ImportEntityType::ledger, ledger_fields);
    // total_rows comes from the whole table, not from the rows examined, so it stays 60 although
    // the loop ends after 50.
    EXPECT_EQ(result.total_rows, 60u);
    EXPECT_EQ(result.error_count, 25u);
    EXPECT_EQ(result.warning_count, 25u);
    // A warning does not keep a row from being created: these are the 25 rows without a parent.
    // The 10 complete rows are not reached and so not counted.
    EXPECT_EQ(result.will_create, 25u);
    EXPECT_EQ(result.will_alter, 0u);
    EXPECT_EQ(result.warnings.back(),
              (ImportLineError{51, "parent missing; Tally may reject create"}));
}

// One full list is not enough to end the loop. With no errors, all 30 rows are examined and
// counted, though only 25 warnings are kept. The empty opening_balance cells give no finding.
TEST(DryRun, CountsEveryFindingOfTheRowsExamined) {
    std::string csv = "name,parent,opening_balance\n";
    for (int row = 0; row < 30; ++row) {
        csv += "Ledger " + std::to_string(row) + ",,\n";
    }
    const auto result = dry_run(csv, ImportEntityType::ledger, ledger_fields);
    EXPECT_EQ(result.warning_count, 30u);
    EXPECT_EQ(result.warnings.size(), 25u);
    EXPECT_EQ(result.will_create, 30u);
}

TEST(DryRun, LedgerChecksInOrder) {
    const auto result = dry_run(
        "name,parent,opening_balance\n"
        "Cash,Cash-in-Hand,-500\n"
        "Bank,,abc\n"
        "Fund,Capital,1e3\n"
        "Petty,Cash-in-Hand,0.75\n"
        "Sep,Group,\"1,000\"\n"
        "Rs,Group,Rs 100\n"
        "Big,Group,1e400\n"
        "Cash.,Group,\n",
        ImportEntityType::ledger, ledger_fields, std::nullopt, {"cash"});
    EXPECT_EQ(result.will_alter, 1u);
    EXPECT_EQ(result.will_create, 3u);  // Fund, Petty, and "Cash." (not the same name)
    EXPECT_EQ(result.warnings,
              (std::vector<ImportLineError>{
                  {2, "ledger 'Cash' already exists (would Alter if action=Alter)"},
                  {3, "parent missing; Tally may reject create"}}));
    // Signs, fractions and exponents pass, as -500, 0.75 and 1e3 show. Thousands separators and
    // currency text do not, nor does 1e400, which is too large for a double.
    EXPECT_EQ(result.errors, (std::vector<ImportLineError>{
                                 {3, "opening_balance is not a number: abc"},
                                 {6, "opening_balance is not a number: 1,000"},
                                 {7, "opening_balance is not a number: Rs 100"},
                                 {8, "opening_balance is not a number: 1e400"}}));
}

TEST(DryRun, VoucherChecksStopAtTheFirstFault) {
    const ImportFieldMap fields{{"date", "date"},
                                {"debit_ledger", "debit"},
                                {"credit_ledger", "credit"},
                                {"amount", "amount"},
                                {"voucher_type", "type"}};
    // One data row with its expected outcome. An empty error marks a row that passes, so each case
    // tests either a creation or exactly one message.
    struct Case {
        std::string row;  // date,debit,credit,amount,type
        std::optional<std::string> parameter;
        std::string error;  // empty: would be created
    };
    // Where a row has several faults, the first check decides: the one lacking both debit and
    // amount reports only debit_ledger. The smallest amount accepted lies above 0.001 and at or
    // below 0.005. The voucher type parameter serves when the column is empty, but a parameter of
    // only blanks counts as missing.
    const Case cases[] = {
        {"20240401,Cash,Bank,100,Payment", std::nullopt, ""},
        {"20240401,CASH,bank,100,,", "Payment", ""},
        {"20241399,Cash,Bank,100,Payment", std::nullopt, ""},  // form only, not the calendar
        {",Cash,Bank,100,Payment", std::nullopt, "missing required field: date"},
        {"2024-04-01,Cash,Bank,100,Payment", std::nullopt, "date must be YYYYMMDD, got: 2024-04-01"},
        {"20240401,,Bank,,Payment", std::nullopt, "missing required field: debit_ledger"},
        {"20240401,Cash,,100,Payment", std::nullopt, "missing required field: credit_ledger"},
        {"20240401,Cash,Bank,,Payment", std::nullopt, "missing required field: amount"},
        {"20240401,Cash,Bank,0,Payment", std::nullopt, "amount must be greater than 0"},
        {"20240401,Cash,Bank,-5,Payment", std::nullopt, "amount must be greater than 0"},
        {"20240401,Cash,Bank,0.001,Payment", std::nullopt, "amount must be greater than 0"},
        {"20240401,Cash,Bank,0.005,Payment", std::nullopt, ""},
        {"20240401,Cash,Bank,nan,Payment", std::nullopt, "amount is not a number: nan"},
        {"20240401,Cash,Bank,inf,Payment", std::nullopt, "amount is not a number: inf"},
        {"20240401,Cash,Bank,1e400,Payment", std::nullopt, "amount is not a number: 1e400"},
        {"20240401,Cash,Bank,\"1,000\",Payment", std::nullopt, "amount is not a number: 1,000"},
        {"20240401,Cash,Bank,100,", std::nullopt, "missing voucher_type (column or param)"},
        {"20240401,Cash,Bank,100,", " \t", "missing voucher_type (column or param)"},
        {"20240401,Unknown,Bank,100,Payment", std::nullopt,
         "debit_ledger 'Unknown' not found in company"},
        {"20240401,Cash,Nowhere,100,Payment", std::nullopt,
         "credit_ledger 'Nowhere' not found in company"},
    };
    for (const auto& [row, parameter, error] : cases) {
        // The existing names are in lower case, so the cells CASH and bank are found only because
        // the lookup ignores case.
        const auto result = dry_run("date,debit,credit,amount,type\n" + row + "\n",
                                    ImportEntityType::voucher, fields, parameter, {"cash", "bank"});
        if (error.empty()) {
            EXPECT_EQ(result.will_create, 1u) << row;
            // The message is built only when the expectation fails, so front() is not called on an
            // empty list.
            EXPECT_TRUE(result.errors.empty()) << row << ": " << result.errors.front().message;
        } else {
            EXPECT_EQ(result.will_create, 0u) << row;
            EXPECT_EQ(result.errors, (std::vector<ImportLineError>{{2, error}})) << row;
        }
        EXPECT_EQ(result.error_count, error.empty() ? 0u : 1u) << row;
    }
}

// The parent in each pair is ignored. Spaces around a name are kept, so " bank " and "bank" are
// different entries, and the accented capital stays as it is because only A to Z are lowered.
TEST(CollectLedgerNames, AsciiLettersLowerCasedOnly) {
    const auto names = collect_ledger_names({{"CASH", std::nullopt},
                                             {" Bank ", std::string("Assets")},
                                             {"\u00C9cole", std::nullopt}});
    EXPECT_EQ(names, (LedgerNameSet{"cash", " bank ", "\u00C9cole"}));
}

// Gives each test its own running double that serves the small fixture company, a temporary folder
// for the CSV and a harness whose entries show which gateway calls were made.
class DryRunAgainstTheDouble : public ::testing::Test {
  protected:
    // A failed ASSERT here makes gtest skip the test body, so the tests can use fake and model
    // without checking them. The double must be started before the model can be attached to it.
    void SetUp() override {
        auto started = fakes::FakeTally::start();
        ASSERT_TRUE(started.has_value()) << started.error();
        fake = std::move(*started);
        auto companies = fakes::load_fake_companies_file(fakes::small_company_fixture_path());
        ASSERT_TRUE(companies.has_value()) << companies.error();
        model = std::make_unique<fakes::FakeCompanyModel>(std::move(*companies));
        model->serve_on(*fake);
    }

    // Writes the CSV and returns parameters that point to it. The path is the same on every call,
    // so a run has to finish before the next call in the same test.
    ImportDryRunParams params(const std::string& csv, ImportEntityType entity,
                              ImportFieldMap fields) {
        testing::write_file(folder / "import.csv", csv);
        return {(folder / "import.csv").string(), ImportMapping{std::move(fields)}, entity,
                std::nullopt};
    }

    tally::Harness harness;
    testing::TempFolder folder;
    std::unique_ptr<fakes::FakeTally> fake;
    std::unique_ptr<fakes::FakeCompanyModel> model;
};

TEST_F(DryRunAgainstTheDouble, LedgersAreComparedWithTheCompanysLedgers) {
    const auto result = import_dryrun_blocking(
        params("name,parent,opening_balance\n"
               "\" Cash \",Cash-in-Hand,100\n"
               "\n"
               ",,\n"
               "CASH,,inf\n"
               "New Ledger,Indirect Expenses,0\n",
               ImportEntityType::ledger, ledger_fields),
        {"127.0.0.1", fake->port(), std::nullopt}, harness.runtime);
    ASSERT_TRUE(result.has_value()) << result.error();
    // The ledger message contains a closing parenthesis followed by a quote, which would end a
    // plain raw string early; that piece therefore uses the delimiter x.
    EXPECT_EQ(records::encode_reply(*result),
              R"({"entityType":"ledger","totalRows":3,"willCreate":1,"willAlter":1,)"
              R"("warningCount":2,"errorCount":1,"warnings":[)"
              R"x({"row":2,"message":"ledger 'Cash' already exists (would Alter if action=Alter)"},)x"
              R"({"row":5,"message":"parent missing; Tally may reject create"}],)"
              R"("errors":[{"row":5,"message":"opening_balance is not a number: inf"}]})");
    // The ledger list is fetched once for the whole file, not once per row.
    ASSERT_EQ(harness.entries.size(), 1u);
    EXPECT_EQ(harness.entries[0].operation, "import_dryrun");
    EXPECT_EQ(harness.entries[0].call, "get_ledgers");
    EXPECT_EQ(harness.entries[0].timeout_ms, 30000);
}

TEST_F(DryRunAgainstTheDouble, GroupsNeedNoTallyPrimeLedgersDo) {
    // Nothing listens on this port, so any request to it fails and the groups run can only succeed
    // by making none.
    const std::uint16_t down = zorvane::testing::closed_loopback_port();
    const auto groups = import_dryrun_blocking(
        params("name\nAssets\n", ImportEntityType::group, {{"name", "name"}}),
        {"127.0.0.1", down, std::nullopt}, harness.runtime);
    ASSERT_TRUE(groups.has_value()) << groups.error();
    EXPECT_EQ(groups->will_create, 1u);
    EXPECT_TRUE(harness.entries.empty());

    // Ledger rows need the company's list, so failing to get it fails the whole run instead of
    // becoming a finding on a row.
    const auto ledgers = import_dryrun_blocking(
        params("name\nCash\n", ImportEntityType::ledger, {{"name", "name"}}),
        {"127.0.0.1", down, std::nullopt}, harness.runtime);
    ASSERT_FALSE(ledgers.has_value());
    // Through the capture relay a refused connection reads as the relay's answer.
    EXPECT_EQ(ledgers.error(), "HTTP error: HTTP 502: Tally relay: Connection refused (os error 111)");
}

// Voucher rows are checked against the company's ledgers and the double is running, so an empty
// entry list shows that the file is opened before anything is requested. The mapping can stay
// empty because it is not reached.
TEST_F(DryRunAgainstTheDouble, AFileThatCannotBeReadAsksNothing) {
    const auto result = import_dryrun_blocking(
        {(folder / "missing.csv").string(), {}, ImportEntityType::voucher, std::nullopt},
        {"127.0.0.1", fake->port(), std::nullopt}, harness.runtime);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "failed to open CSV: No such file or directory (os error 2)");
    EXPECT_TRUE(harness.entries.empty());
}

}  // namespace
}  // namespace zorvane::import_export
