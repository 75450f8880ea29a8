// The CSV import and export commands through the runner the command line uses.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/platform/path_grants.h"
#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"
#include "tests/src/masters/masters_fake_tally.h"
#include "tests/support/command_fixture.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::import_export {
namespace {

// The tests send commands as JSON text through call and compare the reply text, which is JSON on
// success or starts with "error: " on failure. Comparing whole strings also pins the order and
// spelling of the keys, which the caller of a command depends on.
class ImportCommands : public testing::CommandFixture {
  protected:
    // The arguments object {"path": path}.
    static std::string path_argument(const std::string& path) {
        // Building the object with the JSON library escapes whatever the path holds, including the
        // tabs, line breaks and NUL that some tests put in it.
        return nlohmann::json{{"path", path}}.dump();
    }

    // The TallyPrime double serving the small company, configured as the program's TallyPrime.
    void serve_small_company() {
        tally.emplace();
        // This pointer belongs to the double held in tally and is valid as long as tally keeps
        // that object. Setting tally again means setting fake again, as the test with the named
        // company does.
        fake = tally->fake.get();
        ASSERT_EQ(call("tally_set_config",
                       R"({"host":"127.0.0.1","port":)" + std::to_string(fake->port()) + "}"),
                  "null");
    }

    // The fields object maps each import field to the CSV header that supplies it. The voucher
    // type is not covered here, so the voucher test adds it to the result itself.
    static std::string import_params(const std::string& path, const std::string& entity,
                                     const nlohmann::json& fields, bool confirm = true) {
        return nlohmann::json{{"params",
                               {{"path", path},
                                {"mapping", {{"fields", fields}}},
                                {"entityType", entity},
                                {"confirm", confirm}}}}
            .dump();
    }

    // How often the day book and the group list have been emptied.
    [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> cache_clears() const {
        // Both values are generation counters, so a test takes the pair before an import and
        // compares it afterwards: an equal pair means that neither cache was emptied.
        return {context->documents->day_book.generation(), context->tally.group_cache_generation()};
    }

    testing::TempFolder files;
    std::optional<masters::MastersFakeTally> tally;
    // Null until a test starts its double.
    fakes::FakeTally* fake = nullptr;
};

TEST_F(ImportCommands, PreviewShowsHeadersTheFirstRowsAndTheCount) {
    const auto path = files / "ledgers.csv";
    // The file mixes the awkward cases: a byte order mark before the first header, a quoted cell
    // with blanks around its text, an empty line, a line of commas alone, and rows shorter and
    // longer than the header.
    testing::write_file(path,
                        "\xEF\xBB\xBFname,parent,opening_balance\n"
                        "\" Cash \",Cash-in-Hand,100\n"
                        "\n"
                        ",,\n"
                        "Short\n"
                        "Long,Group,5,extra\n"
                        "R4,G,1\nR5,G,1\nR6,G,1\n");
    // The empty line and the line of commas are not counted, which leaves six rows: Cash, Short,
    // Long, R4, R5 and R6. Five are shown, so R6 appears in totalRows alone. Short and long rows
    // keep their own length and are neither padded nor cut. The path comes back without the blanks
    // it was sent with.
    EXPECT_EQ(call("preview_csv", path_argument("  " + path.string() + "\t")),
              R"({"path":")" + path.string() + R"(","headers":["name","parent","opening_balance"],)"
              R"("sampleRows":[["Cash","Cash-in-Hand","100"],["Short"],["Long","Group","5","extra"],)"
              R"(["R4","G","1"],["R5","G","1"]],"totalRows":6})");
}

TEST_F(ImportCommands, PreviewRefusals) {
    testing::write_file(files / "headers.csv", "name,parent\n");
    // A file with headers and no rows is a valid preview with a count of zero, whereas a file of
    // zero bytes is refused for having no headers.
    EXPECT_EQ(call("preview_csv", path_argument((files / "headers.csv").string())),
              R"({"path":")" + (files / "headers.csv").string() +
                  R"(","headers":["name","parent"],"sampleRows":[],"totalRows":0})");
    testing::write_file(files / "empty.csv", "");
    EXPECT_EQ(call("preview_csv", path_argument((files / "empty.csv").string())),
              "error: CSV has no headers");
    EXPECT_EQ(call("preview_csv", path_argument(" \t\n")), "error: path is required");
    // The part before the NUL names a file that exists. A path cut at the NUL would open it, so
    // the refusal shows that the whole string is checked.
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
    // Both files hold the same text, so the grant is the one thing that can explain why the first
    // is read and the second refused.
    testing::write_file(chosen, "name\nCash\n");
    testing::write_file(other, "name\nCash\n");
    platform::PathGrants grants;
    grants.grant_file(chosen);
    // The context keeps a plain pointer to a local object, so it must be set back to null before
    // the test ends and the grants are destroyed. The tests that set no grants can use any path.
    context->grants = &grants;
    EXPECT_TRUE(call("preview_csv", path_argument(chosen.string())).starts_with("{"));
    EXPECT_EQ(call("preview_csv", path_argument(other.string())),
              "error: this path was not chosen in this session");
    // The dry run needs no confirm. It is refused for its path although no TallyPrime is
    // configured in this test, so the path check comes first.
    const auto params = nlohmann::json{
        {"params",
         {{"path", other.string()}, {"mapping", {{"fields", {{"name", "name"}}}}}, {"entityType", "group"}}}};
    EXPECT_EQ(call("import_dryrun", params.dump()), "error: this path was not chosen in this session");
    context->grants = nullptr;
}

TEST_F(ImportCommands, DryRunAgainstTheConfiguredTallyPrime) {
    // This local double hides the fixture member of the same name. The test sets up its own model
    // and server and stops the server halfway through.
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
    // The mapping names the headers in another case than the file does, "dr" for "Dr" and "AMOUNT"
    // for "Amount", and they still match. The path is sent with blanks around it, which are
    // trimmed.
    const auto params = nlohmann::json{
        {"params",
         {{"path", " " + path.string() + " "},
          {"mapping",
           {{"fields",
             {{"date", "date"}, {"debit_ledger", "dr"}, {"credit_ledger", "cr"}, {"amount", "AMOUNT"}}}}},
          {"entityType", "voucher"},
          {"voucherType", "Payment"}}}};
    // Row numbers are those of the file with the header as row 1, so the second voucher is row 3.
    // Its unknown ledger makes it an error, and the first voucher is still counted as one to
    // create.
    EXPECT_EQ(call("import_dryrun", params.dump()),
              R"({"entityType":"voucher","totalRows":2,"willCreate":1,"willAlter":0,)"
              R"("warningCount":0,"errorCount":1,"warnings":[],)"
              R"("errors":[{"row":3,"message":"credit_ledger 'Nobody' not found in company"}]})");

    (*fake)->stop();
    // The same call now fails as a whole, which shows that a dry run asks TallyPrime again each
    // time and does not answer from what the first run read.
    EXPECT_EQ(call("import_dryrun", params.dump()),
              "error: HTTP error: HTTP 502: Tally relay: Connection refused (os error 111)");
}

// The dry run and the import act on the company the call names; without one (or with a blank
// one), on the configured company.
TEST_F(ImportCommands, DryRunAndImportActOnTheNamedCompany) {
    auto companies = fakes::load_fake_companies_file(fakes::posting_company_fixture_path());
    ASSERT_TRUE(companies.has_value());
    // Each company is marked as loaded, so that both the selected one and the named one can be
    // reached.
    for (auto& company : *companies) {
        company.loaded = true;
    }
    tally.emplace(std::move(*companies));
    fake = tally->fake.get();
    ASSERT_EQ(call("tally_set_config",
                   R"({"host":"127.0.0.1","port":)" + std::to_string(fake->port()) + "}"),
              "null");
    // The selected company differs from the one named in the calls. If the named one were ignored,
    // the counts below would be those of Other Co.
    ASSERT_EQ(call("tally_set_company", R"({"company":"Other Co"})"), "null");
    const auto path = files / "ledgers.csv";
    // Rent already exists in ACME Traders but not in Other Co, and Courier exists in neither. That
    // makes the counts tell the companies apart: one to create and one to alter in the first, two
    // to create in the second.
    testing::write_file(path, "name,parent\nRent,Bank Accounts\nCourier,Bank Accounts\n");
    const nlohmann::json fields{{"name", "name"}, {"parent", "parent"}};
    // The company goes at the top level of the arguments, beside params and not inside it. Without
    // a value the key is left out altogether, which is a different case from sending blanks.
    const auto with_company = [&](std::string params, const std::optional<std::string>& company) {
        auto arguments = nlohmann::json::parse(params);
        if (company) {
            arguments["company"] = *company;
        }
        return arguments.dump();
    };
    // This looks at the model's own state and not at a reply, so it shows where a ledger really
    // ended up. An unknown company counts as not holding it.
    const auto holds = [&](const std::string& company, const std::string& ledger) {
        const auto found = tally->model.company(company);
        return found && std::ranges::any_of(found->ledgers, [&](const auto& known) {
                   return known.name == ledger;
               });
    };

    struct DryRunCase {
        std::optional<std::string> company;
        std::string counts;
    };
    // Blanks around a name are trimmed, and a name of blanks alone behaves like no name at all.
    for (const auto& [company, counts] : std::vector<DryRunCase>{
             {"ACME Traders", R"("willCreate":1,"willAlter":1)"},
             {" ACME Traders ", R"("willCreate":1,"willAlter":1)"},
             {std::nullopt, R"("willCreate":2,"willAlter":0)"},
             {"  ", R"("willCreate":2,"willAlter":0)"},
         }) {
        const auto reply = call(
            "import_dryrun", with_company(import_params(path.string(), "ledger", fields), company));
        EXPECT_NE(reply.find(counts), std::string::npos)
            << company.value_or("(none)") << ": " << reply;
    }

    // The refused row 2 does not stop the import: Courier on row 3 is still created, and the reply
    // carries both the count and the message.
    EXPECT_EQ(call("import_execute",
                   with_company(import_params(path.string(), "ledger", fields), "ACME Traders")),
              R"({"entityType":"ledger","created":1,"altered":0,"errors":1,"lineErrors":[)"
              R"({"row":2,"message":"Ledger 'Rent' already exists!"}]})");
    EXPECT_TRUE(holds("ACME Traders", "Courier"));
    EXPECT_FALSE(holds("Other Co", "Courier"));
    // This has to run before the second import, whose requests rightly carry Other Co. At this
    // point every import request sent so far must name ACME Traders.
    for (const auto& request : fake->requests()) {
        if (request.element_text("TALLYREQUEST").value_or("") == "Import Data") {
            EXPECT_EQ(request.element_text("SVCURRENTCOMPANY"), "ACME Traders");
        }
    }

    // With no company named, the import goes to the selected one, where both ledgers are new.
    EXPECT_EQ(call("import_execute", import_params(path.string(), "ledger", fields)),
              R"({"entityType":"ledger","created":2,"altered":0,"errors":0,"lineErrors":[]})");
    EXPECT_TRUE(holds("Other Co", "Courier"));
    EXPECT_TRUE(holds("Other Co", "Rent"));
}

TEST_F(ImportCommands, ImportThenExportLedgers) {
    serve_small_company();
    const auto path = files / "ledgers.csv";
    // Three rows with three outcomes: a name that looks like a formula but is otherwise valid, a
    // parent group that does not exist, and a missing name.
    testing::write_file(path, "name,parent\n=1+2,Sundry Debtors\nOrphan,Unknown Group\n,Sundry Debtors\n");
    const nlohmann::json fields{{"name", "name"}, {"parent", "parent"}};
    // The path is empty as well, yet the complaint is about confirm, so confirm is checked before
    // the path. The next call confirms and gets the path error.
    EXPECT_EQ(call("import_execute", import_params("", "ledger", fields, false)),
              "error: confirm must be true to execute import");
    EXPECT_EQ(call("import_execute", import_params(" ", "ledger", fields)),
              "error: path is required");
    // Neither refused import reached TallyPrime, and configuring the connection sent no request
    // either.
    EXPECT_EQ(fake->request_count(), 0U);

    const auto before = cache_clears();
    EXPECT_EQ(call("import_execute", import_params(path.string(), "ledger", fields)),
              R"({"entityType":"ledger","created":1,"altered":0,"errors":2,"lineErrors":[)"
              R"({"row":3,"message":"Group 'Unknown Group' does not exist!"},)"
              R"({"row":4,"message":"missing name"}]})");
    // One created ledger is enough to empty both caches, even though two rows failed. Each counter
    // goes up by exactly one for the import.
    EXPECT_EQ(cache_clears(), std::make_pair(before.first + 1, before.second + 1));

    const auto out = files / "ledgers-out.csv";
    // No columns are asked for, so the default name and parent are used.
    const auto exported = nlohmann::json::parse(call(
        "tally_export_ledgers", nlohmann::json{{"params", {{"destPath", out.string()}}}}.dump()));
    // The small company's 21 ledgers and the one just imported.
    EXPECT_EQ(exported["rowCount"], 22);
    EXPECT_EQ(exported["columns"], nlohmann::json({"name", "parent"}));
    EXPECT_EQ(exported["path"], out.string());
    const auto lines = testing::read_lines(out);
    ASSERT_EQ(lines.size(), 23U);
    EXPECT_EQ(lines.front(), "name,parent");
    // The name was imported as =1+2, without a quote. The quote is added when the CSV is written,
    // so importing does not alter the data in TallyPrime.
    EXPECT_EQ(lines.back(), "'=1+2,Sundry Debtors");
}

TEST_F(ImportCommands, ImportThenExportVouchers) {
    serve_small_company();
    const auto path = files / "vouchers.csv";
    // "inf" is accepted as a number by many parsers but must be refused here. 0.001, which is 0.00
    // at two decimals, is refused as not greater than 0. The first amount has paise that a
    // careless conversion could lose.
    testing::write_file(path,
                        "date,debit,credit,amount\n"
                        "20240415,Cash,Globex Corp,150000.07\n"
                        "20240416,Cash,Globex Corp,inf\n"
                        "20240417,Cash,Globex Corp,0.001\n");
    const nlohmann::json fields{
        {"date", "date"}, {"debit_ledger", "debit"}, {"credit_ledger", "credit"}, {"amount", "amount"}};
    auto params = nlohmann::json::parse(import_params(path.string(), "voucher", fields));
    params["params"]["voucherType"] = "Receipt";
    EXPECT_EQ(call("import_execute", params.dump()),
              R"({"entityType":"voucher","created":1,"altered":0,"errors":2,"lineErrors":[)"
              R"({"row":3,"message":"amount is not a number: inf"},)"
              R"({"row":4,"message":"amount must be greater than 0"}]})");

    const auto out = files / "receipts.csv";
    // The end date and the voucher type are sent with blanks around them, and the type in lower
    // case as well. Both must be cleaned up before use.
    const auto exported = call(
        "tally_export_vouchers",
        nlohmann::json{{"params",
                        {{"from", "20240401"},
                         {"to", " 20240630 "},
                         {"voucherTypes", {" receipt "}},
                         {"columns", {"date", "voucher_type", "voucher_number"}},
                         {"destPath", out.string()}}}}
            .dump());
    // The size counts each line with its newline: 33 bytes of header, 20 for the first row and 21
    // for the second make 74. The imported receipt had no number in the CSV, so the 13 was given
    // to it when it was created. The rows are in date order, and rowCount leaves out the header.
    EXPECT_EQ(exported, R"({"path":")" + out.string() +
                            R"(","rowCount":2,"columns":["date","voucher_type","voucher_number"],)"
                            R"("byteSize":74,"preview":[["20240415","Receipt","13"],)"
                            R"(["20240501","Receipt","R-1"]]})");
    EXPECT_EQ(testing::read_file(out),
              "date,voucher_type,voucher_number\n20240415,Receipt,13\n20240501,Receipt,R-1\n");
}

TEST_F(ImportCommands, NothingChangedNothingForgotten) {
    serve_small_company();
    const auto path = files / "groups.csv";
    testing::write_file(path, "name\nSundry Debtors\n");
    // Taken once for both imports below, since neither of them may move the counters.
    const auto before = cache_clears();
    EXPECT_EQ(call("import_execute", import_params(path.string(), "group", {{"name", "name"}})),
              R"({"entityType":"group","created":0,"altered":0,"errors":1,"lineErrors":[)"
              R"({"row":2,"message":"Group 'Sundry Debtors' already exists!"}]})");
    fake->stop();
    testing::write_file(path, "name\nNew Group\nOther Group\n");
    // A lost connection is reported on each row instead of ending the command with one error, so
    // the reply still accounts for every row of the file.
    EXPECT_EQ(call("import_execute", import_params(path.string(), "group", {{"name", "name"}})),
              R"({"entityType":"group","created":0,"altered":0,"errors":2,"lineErrors":[)"
              R"x({"row":2,"message":"HTTP error: HTTP 502: Tally relay: Connection refused (os error 111)"},)x"
              R"x({"row":3,"message":"HTTP error: HTTP 502: Tally relay: Connection refused (os error 111)"}]})x");
    // Nothing was created or altered, whether the rows were refused or could not be sent, so what
    // the caches hold is still valid and stays.
    EXPECT_EQ(cache_clears(), before);
}

TEST_F(ImportCommands, ExportRefusalsComeBeforeTallyPrime) {
    serve_small_company();
    const auto out = (files / "out.csv").string();
    const auto vouchers = [&](const std::string& from, const std::string& to,
                              const std::string& dest) {
        return call("tally_export_vouchers",
                    nlohmann::json{{"params", {{"from", from}, {"to", to}, {"destPath", dest}}}}.dump());
    };
    // Dates must be eight digits without separators. The message repeats the text that was sent
    // and says which of the two dates it concerns.
    EXPECT_EQ(vouchers("2024-04-01", "20240630", out),
              "error: from must be YYYYMMDD, got: 2024-04-01");
    EXPECT_EQ(vouchers("20240401", "June", out), "error: to must be YYYYMMDD, got: June");
    EXPECT_EQ(vouchers("20240401", "20240630", " \t"), "error: dest_path is required");
    EXPECT_EQ(call("tally_export_ledgers", R"({"params":{"destPath":"  "}})"),
              "error: dest_path is required");
    EXPECT_EQ(call("tally_export_vouchers", R"({"params":{"from":"20240401","destPath":"x"}})"),
              "error: invalid args `params` for command `tally_export_vouchers`: missing field `to`");
    // All the refusals above happen before the first request and before a file is opened, so a bad
    // argument costs no read of TallyPrime and leaves nothing on disk.
    EXPECT_EQ(fake->request_count(), 0U);
    EXPECT_FALSE(std::filesystem::exists(out));

    // A company of blanks keeps the selected one.
    ASSERT_EQ(call("tally_set_company", R"({"company":"ACME Traders"})"), "null");
    // For the exports the company goes inside params, unlike in the import commands. Blanks there
    // must not be sent on as a company name.
    ASSERT_TRUE(call("tally_export_ledgers",
                     nlohmann::json{{"params", {{"company", "  "}, {"destPath", out}}}}.dump())
                    .starts_with("{"));
    // The last request is the one to look at, because it belongs to the export that was just run.
    EXPECT_EQ(fake->requests().back().element_text("SVCURRENTCOMPANY"), "ACME Traders");
}

TEST_F(ImportCommands, ThePageImportsAndExportsOnlyWhereTheUserChose) {
    serve_small_company();
    const auto chosen = files / "chosen.csv";
    testing::write_file(chosen, "name\nNew Group\n");
    platform::PathGrants grants;
    grants.grant_file(chosen);
    context->grants = &grants;
    // other.csv does not exist, yet the error is about the choice of path and not about a missing
    // file. The grant is therefore checked before the file is opened.
    EXPECT_EQ(call("import_execute",
                   import_params((files / "other.csv").string(), "group", {{"name", "name"}})),
              "error: this path was not chosen in this session");
    EXPECT_EQ(call("tally_export_ledgers",
                   nlohmann::json{{"params", {{"destPath", (files / "other.csv").string()}}}}.dump()),
              "error: this path was not chosen in this session");
    EXPECT_EQ(call("tally_export_vouchers",
                   nlohmann::json{{"params",
                                   {{"from", "20240401"},
                                    {"to", "20240430"},
                                    {"destPath", (files / "other.csv").string()}}}}
                       .dump()),
              "error: this path was not chosen in this session");
    // The exports are refused before they read any data, not after fetching it and failing to
    // write.
    EXPECT_EQ(fake->request_count(), 0U);
    // The grant made for chosen.csv also covers writing, so the export replaces the file the
    // import could have read.
    EXPECT_TRUE(call("tally_export_ledgers",
                     nlohmann::json{{"params", {{"destPath", chosen.string()}}}}.dump())
                    .starts_with("{"));
    // The grants object is local and must not stay reachable from the context once the test
    // returns.
    context->grants = nullptr;
}

}  // namespace
}  // namespace zorvane::import_export
