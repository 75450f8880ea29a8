// write_statement_csv through the runner the command line uses, on a real data folder.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/command_fixture.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::statements {
namespace {

// Runs the command on the data folder of the base fixture. The second temporary folder stands for
// a place outside it.
class StatementCommands : public testing::CommandFixture {
  protected:
    std::filesystem::path extracts() const { return data / "statement-extracts"; }

    testing::TempFolder elsewhere;
};

TEST_F(StatementCommands, WritesANewFileBesideTheOnesOfThisAndTheNextSeconds) {
    // The command reads the clock itself, so the test cannot fix the second. It takes the names
    // from now to now + 4, so that a call made in that span finds its first choice taken and has
    // to move on.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::filesystem::create_directories(extracts());
    for (int later = 0; later < 5; ++later) {
        // Each file gets its own text, so the check at the end notices a file that was overwritten
        // or exchanged.
        testing::write_file(extracts() / ("June_Statement_pdf-" + std::to_string(now + later) + ".csv"),
                            "earlier " + std::to_string(later));
    }
    // The first row has nine cells and the ninth is dropped. The second has two and is filled up
    // to eight, which is why six commas follow "Fee".
    const auto reply = app::call_command(
        *context, "write_statement_csv",
        R"({"filename":"June Statement.pdf","rows":[)"
        R"(["01-04-2024","NEFT, \"Acme\" rent","250.00","dr","1200.50","Rent","Acme","HDFC","extra"],)"
        R"(["02-04-2024","Fee"]]})");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    const auto answer = nlohmann::json::parse(*reply);
    const std::string expected =
        "date,narration,amount,direction,closing_balance,counterparty_ledger,company,bank_ledger\n"
        "01-04-2024,\"NEFT, \"\"Acme\"\" rent\",250.00,dr,1200.50,Rent,Acme,HDFC\n"
        "02-04-2024,Fee,,,,,,\n";
    const std::filesystem::path path = answer["path"].get<std::string>();
    EXPECT_EQ(path.parent_path(), extracts());
    // Only the stem is checked, because the number after it depends on the clock and on which
    // second was free.
    EXPECT_TRUE(path.filename().string().starts_with("June_Statement_pdf-")) << path;
    EXPECT_EQ(testing::read_file(path), expected);
    EXPECT_EQ(answer["rowCount"], 2);
    // The size covers the whole file with its header line, whereas rowCount leaves the header out.
    EXPECT_EQ(answer["byteSize"], expected.size());
    // Comparing the raw reply pins the order of the keys, which the parsed JSON does not show.
    EXPECT_EQ(*reply, R"({"path":")" + path.string() + R"(","rowCount":2,"byteSize":)" +
                          std::to_string(expected.size()) + "}");
    for (int later = 0; later < 5; ++later) {
        EXPECT_EQ(testing::read_file(extracts() /
                                     ("June_Statement_pdf-" + std::to_string(now + later) + ".csv")),
                  "earlier " + std::to_string(later));
    }
}

TEST_F(StatementCommands, RefusesRowsThatAreNotListsOfTexts) {
    const auto missing = app::call_command(*context, "write_statement_csv", R"({"filename":"x"})");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("missing required key rows"), std::string::npos) << missing.error();
    // The cases are a number inside a row, a row that is no list, an object in place of the list,
    // and null. Each must be refused by naming `rows`.
    for (const char* rows : {R"([["a",1]])", R"(["a"])", R"({"a":["b"]})", "null"}) {
        const auto refused = app::call_command(*context, "write_statement_csv",
                                               std::string(R"({"rows":)") + rows + "}");
        ASSERT_FALSE(refused.has_value()) << rows;
        EXPECT_TRUE(refused.error().starts_with("invalid args `rows` for command `write_statement_csv`"))
            << refused.error();
    }
    // Arguments are refused before the disk is touched, so not even the folder for the extracts
    // appears.
    EXPECT_FALSE(std::filesystem::exists(extracts()));
}

TEST_F(StatementCommands, DestPathInTheDataFolderIsRefused) {
    const auto settings = data / "settings.json";
    testing::write_file(settings, R"({"settings":{}})");
    nlohmann::json arguments{{"rows", nlohmann::json::array()}, {"destPath", settings.string()}};
    const auto refused = app::call_command(*context, "write_statement_csv", arguments.dump());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "a statement CSV may not be written inside the application data folder outside "
              "\"statement-extracts\": " + settings.string());
    // The refusal must come before the file is opened for writing, or the settings would already
    // be cut short.
    EXPECT_EQ(testing::read_file(settings), R"({"settings":{}})");

    // The outer spaces are trimmed but the one inside "a b" stays, and that folder is created on
    // the way.
    arguments["destPath"] = " " + (elsewhere / "a b/June.csv").string() + " ";
    const auto written = app::call_command(*context, "write_statement_csv", arguments.dump());
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(nlohmann::json::parse(*written)["path"], (elsewhere / "a b/June.csv").string());
}

}  // namespace
}  // namespace zorvane::statements
