// preview_csv and import_dryrun through the runner the command line uses.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/platform/path_grants.h"
#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"
#include "tests/support/command_fixture.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::import_export {
namespace {

class ImportCommands : public testing::CommandFixture {
  protected:
    // The arguments object {"path": path}.
    static std::string path_argument(const std::string& path) {
        return nlohmann::json{{"path", path}}.dump();
    }

    testing::TempFolder files;
};

TEST_F(ImportCommands, PreviewShowsHeadersTheFirstRowsAndTheCount) {
    const auto path = files / "ledgers.csv";
    testing::write_file(path,
                        "\xEF\xBB\xBFname,parent,opening_balance\n"
                        "\" Cash \",Cash-in-Hand,100\n"
                        "\n"
                        ",,\n"
                        "Short\n"
                        "Long,Group,5,extra\n"
                        "R4,G,1\nR5,G,1\nR6,G,1\n");
    EXPECT_EQ(call("preview_csv", path_argument("  " + path.string() + "\t")),
              R"({"path":")" + path.string() + R"(","headers":["name","parent","opening_balance"],)"
              R"("sampleRows":[["Cash","Cash-in-Hand","100"],["Short"],["Long","Group","5","extra"],)"
              R"(["R4","G","1"],["R5","G","1"]],"totalRows":6})");
}

TEST_F(ImportCommands, PreviewRefusals) {
    testing::write_file(files / "headers.csv", "name,parent\n");
    EXPECT_EQ(call("preview_csv", path_argument((files / "headers.csv").string())),
              R"({"path":")" + (files / "headers.csv").string() +
                  R"(","headers":["name","parent"],"sampleRows":[],"totalRows":0})");
    testing::write_file(files / "empty.csv", "");
    EXPECT_EQ(call("preview_csv", path_argument((files / "empty.csv").string())),
              "error: CSV has no headers");
    EXPECT_EQ(call("preview_csv", path_argument(" \t\n")), "error: path is required");
    EXPECT_EQ(call("preview_csv",
                   path_argument((files / "headers.csv").string() + std::string(1, '\0') + "x")),
              "error: a path cannot hold a NUL character");
    testing::write_file(files / "bad.csv", "name\nok\nbad \xE9 byte\n");
    EXPECT_EQ(call("preview_csv", path_argument((files / "bad.csv").string())),
              "error: failed to read CSV row: invalid UTF-8 on line 3");
    EXPECT_EQ(call("preview_csv", "{}"),
              "error: invalid args `path` for command `preview_csv`: command preview_csv missing "
              "required key path");
}

TEST_F(ImportCommands, ThePageReadsOnlyFilesTheUserChose) {
    const auto chosen = files / "chosen.csv";
    const auto other = files / "other.csv";
    testing::write_file(chosen, "name\nCash\n");
    testing::write_file(other, "name\nCash\n");
    platform::PathGrants grants;
    grants.grant_file(chosen);
    context->grants = &grants;
    EXPECT_TRUE(call("preview_csv", path_argument(chosen.string())).starts_with("{"));
    EXPECT_EQ(call("preview_csv", path_argument(other.string())),
              "error: this path was not chosen in this session");
    const auto params = nlohmann::json{
        {"params",
         {{"path", other.string()}, {"mapping", {{"fields", {{"name", "name"}}}}}, {"entityType", "group"}}}};
    EXPECT_EQ(call("import_dryrun", params.dump()), "error: this path was not chosen in this session");
    context->grants = nullptr;
}

TEST_F(ImportCommands, DryRunAgainstTheConfiguredTallyPrime) {
    auto fake = fakes::FakeTally::start();
    ASSERT_TRUE(fake.has_value());
    auto companies = fakes::load_fake_companies_file(fakes::small_company_fixture_path());
    ASSERT_TRUE(companies.has_value());
    fakes::FakeCompanyModel model(std::move(*companies));
    model.serve_on(**fake);
    ASSERT_EQ(call("tally_set_config",
                   R"({"host":"127.0.0.1","port":)" + std::to_string((*fake)->port()) + "}"),
              "null");
    const auto path = files / "vouchers.csv";
    testing::write_file(path,
                        "Date,Dr,Cr,Amount\n"
                        "20240401,Cash,HDFC Bank,100\n"
                        "20240401,Cash,Nobody,100\n");
    const auto params = nlohmann::json{
        {"params",
         {{"path", " " + path.string() + " "},
          {"mapping",
           {{"fields",
             {{"date", "date"}, {"debit_ledger", "dr"}, {"credit_ledger", "cr"}, {"amount", "AMOUNT"}}}}},
          {"entityType", "voucher"},
          {"voucherType", "Payment"}}}};
    EXPECT_EQ(call("import_dryrun", params.dump()),
              R"({"entityType":"voucher","totalRows":2,"willCreate":1,"willAlter":0,)"
              R"("warningCount":0,"errorCount":1,"warnings":[],)"
              R"("errors":[{"row":3,"message":"credit_ledger 'Nobody' not found in company"}]})");

    (*fake)->stop();
    EXPECT_EQ(call("import_dryrun", params.dump()),
              "error: HTTP error: HTTP 502: Tally relay: Connection refused (os error 111)");
}

}  // namespace
}  // namespace zorvane::import_export
