// Statement CSV files: where they go, how they are named, and where they may not go.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "src/platform/path_grants.h"
#include "src/statements/statement_csv_file.h"
#include "src/statements/statement_csv_import.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::statements {
namespace {

using testing::read_file;
using util::Row;

// The line at the top of a written file. Its eight names set the width to which each row is cut or
// filled.
constexpr std::string_view header_line =
    "date,narration,amount,direction,closing_balance,counterparty_ledger,company,bank_ledger\n";
// A fixed time passed in place of the clock, which makes the generated names exact, such as
// s-1718000000.csv.
constexpr std::int64_t now = 1718000000;

// Sets up the two kinds of caller, which differ only in whether a list of granted paths comes
// along. Tests run for both where a rule must hold for both.
class StatementCsvFile : public ::testing::Test {
  protected:
    std::filesystem::path extracts() const { return data.path() / "statement-extracts"; }
    // A null pointer means there is no list of grants to check against, as for the command line.
    StatementCsvPlace from_command_line() const { return {data.path(), nullptr, now}; }
    // The place only points at the fixture's grants, so it must not be used after the fixture is
    // gone.
    StatementCsvPlace from_page() const { return {data.path(), &grants, now}; }

    testing::TempFolder data;
    testing::TempFolder elsewhere;
    platform::PathGrants grants;
};

TEST_F(StatementCsvFile, NewFileNamedAfterTheStemAndTheSeconds) {
    const std::vector<Row> rows{
        {"01-04-2024", "NEFT, \"Acme\"", "250.00", "cr", "1200.50", "Rent", "Acme", "HDFC", "x"},
        {"02-04-2024", "Fee"},
    };
    // The space and the dot of the name both become underscores, and then the seconds are added:
    // "June Statement.pdf" gives June_Statement_pdf-1718000000.csv.
    const auto written = write_statement_csv("June Statement.pdf", rows, std::nullopt, from_command_line());
    ASSERT_TRUE(written.has_value()) << written.error();
    const auto path = extracts() / "June_Statement_pdf-1718000000.csv";
    const std::string bytes = std::string(header_line) +
                              "01-04-2024,\"NEFT, \"\"Acme\"\"\",250.00,cr,1200.50,Rent,Acme,HDFC\n"
                              "02-04-2024,Fee,,,,,,\n";
    EXPECT_EQ(*written, (CsvWriteResult{path.string(), 2, bytes.size()}));
    EXPECT_EQ(read_file(path), bytes);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file-type bits. What remains is read and write for the owner and nothing
    // for anyone else, as fits bank data.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The file reads back as a bank statement with the rows as written.
    const auto read = import_statement_csv(path, "June Statement.pdf");
    ASSERT_TRUE(read.has_value()) << read.error();
    // The written header has no doc_type column, so the type found below is the reader's default
    // and not something the file said.
    EXPECT_FALSE(read->doc_type_from_file);
    EXPECT_NE(read->extraction_json.find(R"("docType":"bank_statement")"), std::string::npos);
    EXPECT_NE(read->extraction_json.find(R"("narration":"NEFT, \"Acme\"")"), std::string::npos);
}

TEST_F(StatementCsvFile, DefaultAndEmptyStems) {
    // A missing name and an empty one differ: without a name the stem is "bank-statement", while
    // "" stays empty and the file name begins with the dash.
    const auto unnamed = write_statement_csv(std::nullopt, {}, std::nullopt, from_command_line());
    ASSERT_TRUE(unnamed.has_value()) << unnamed.error();
    EXPECT_EQ(unnamed->path, (extracts() / "bank-statement-1718000000.csv").string());
    EXPECT_EQ(unnamed->row_count, 0u);
    EXPECT_EQ(unnamed->byte_size, header_line.size());
    EXPECT_EQ(read_file(unnamed->path), header_line);

    // The destPath holds only white space, which counts as none, so the file still goes to the
    // extracts folder.
    const auto empty = write_statement_csv("", {}, "  \t ", from_command_line());
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_EQ(empty->path, (extracts() / "-1718000000.csv").string());

    // A time before 1970 is raised to 0, so the name carries no second minus sign: -5 gives
    // old-0.csv.
    const auto before_1970 = write_statement_csv("old", {}, std::nullopt, {data.path(), nullptr, -5});
    ASSERT_TRUE(before_1970.has_value());
    EXPECT_EQ(before_1970->path, (extracts() / "old-0.csv").string());
}

TEST_F(StatementCsvFile, ATakenNameMovesToTheNextFreeSecond) {
    std::filesystem::create_directories(extracts());
    testing::write_file(extracts() / "s-1718000000.csv", "this second's file");
    testing::write_file(extracts() / "s-1718000001.csv", "the next second's file");
    // The names for 1718000000 and 1718000001 are taken, so the search goes up one second at a
    // time and stops at 1718000002.
    const auto written = write_statement_csv("s", {{"d"}}, std::nullopt, from_command_line());
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(written->path, (extracts() / "s-1718000002.csv").string());
    EXPECT_EQ(read_file(extracts() / "s-1718000000.csv"), "this second's file");
    EXPECT_EQ(read_file(extracts() / "s-1718000001.csv"), "the next second's file");
}

TEST_F(StatementCsvFile, DestPathIsTrimmedAndItsFoldersCreated) {
    const auto target = elsewhere / "new folder/June.csv";
    // With a destPath the name "ignored" plays no part, and the three cells are filled up to
    // eight.
    const auto written =
        write_statement_csv("ignored", {{"d", "n", "1"}}, "  " + target.string() + " \n", from_command_line());
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(written->path, target.string());
    EXPECT_EQ(read_file(target), std::string(header_line) + "d,n,1,,,,,\n");
    // The extracts folder is made only when a file goes into it.
    EXPECT_FALSE(std::filesystem::exists(extracts()));

    // Written again, the file is replaced.
    ASSERT_TRUE(write_statement_csv(std::nullopt, {}, target.string(), from_command_line()).has_value());
    EXPECT_EQ(read_file(target), header_line);
}

TEST_F(StatementCsvFile, NeverAnotherPlaceOfTheDataFolder) {
    testing::write_file(data / "session.json", "secret");
    std::filesystem::create_directories(extracts());
    // One link leads out of the permitted folder back to the data folder, and the other leads in
    // from outside. Both paths look harmless as text, so the rule has to follow links to the real
    // place.
    std::filesystem::create_directory_symlink(data.path(), extracts() / "up");
    std::filesystem::create_directory_symlink(data.path(), elsewhere / "data-link");
    // The targets are an existing file, a new file in folders not yet made, a way out by "..", the
    // two links, and the data folder itself.
    const std::string targets[] = {
        (data / "session.json").string(),
        (data / "documents/blobs/ab/new.csv").string(),
        (extracts() / "../session.json").string(),
        (extracts() / "up/session.json").string(),
        (elsewhere / "data-link/session.json").string(),
        data.path().string(),
    };
    for (const auto& target : targets) {
        // Both callers are tried, because the command line is bound by this rule too although it
        // needs no grants.
        for (const auto& place : {from_command_line(), from_page()}) {
            const auto written = write_statement_csv(std::nullopt, {}, target, place);
            ASSERT_FALSE(written.has_value()) << target;
            // The message repeats the path as it was given, not the place it resolves to.
            EXPECT_EQ(written.error(), std::string(statement_path_in_data_folder_message) + target);
        }
    }
    EXPECT_EQ(read_file(data / "session.json"), "secret");
    // The refusal comes before any missing parent folder is created.
    EXPECT_FALSE(std::filesystem::exists(data / "documents"));

    // The system would read the path only up to the NUL: "session.json" in the data folder.
    const auto cut = (data / "session.json").string() + std::string(1, '\0') + "/../x.csv";
    for (const auto& place : {from_command_line(), from_page()}) {
        EXPECT_EQ(write_statement_csv(std::nullopt, {}, cut, place).error(),
                  "a path cannot hold a NUL character");
    }
    EXPECT_EQ(read_file(data / "session.json"), "secret");
}

TEST_F(StatementCsvFile, ThePageWritesOnlyGrantedPathsOrStatementFiles) {
    const auto chosen = elsewhere / "chosen.csv";
    const auto not_chosen = elsewhere / "not-chosen.csv";
    // The grant covers this one file. Its neighbour in the same folder is still refused below.
    grants.grant_file(chosen);
    EXPECT_TRUE(write_statement_csv(std::nullopt, {}, chosen.string(), from_page()).has_value());

    const auto refused = write_statement_csv(std::nullopt, {}, not_chosen.string(), from_page());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), platform::path_not_granted_message);
    EXPECT_FALSE(std::filesystem::exists(not_chosen));

    // An earlier statement file is rewritten in place without a grant.
    const auto earlier = write_statement_csv("s", {{"old"}}, std::nullopt, from_page());
    ASSERT_TRUE(earlier.has_value()) << earlier.error();
    // The path is passed as destPath, so the taken name is not moved on to the next second as it
    // would be for a generated one.
    const auto rewritten = write_statement_csv(std::nullopt, {{"new"}}, earlier->path, from_page());
    ASSERT_TRUE(rewritten.has_value()) << rewritten.error();
    EXPECT_EQ(rewritten->path, earlier->path);
    EXPECT_EQ(read_file(earlier->path), std::string(header_line) + "new,,,,,,,\n");

    // The command line is the user's own hand.
    EXPECT_TRUE(write_statement_csv(std::nullopt, {}, not_chosen.string(), from_command_line()).has_value());
}

// Only a generated name needs the data folder. Without one that call fails, while an explicit
// destPath is written as usual.
TEST_F(StatementCsvFile, WithoutADataFolder) {
    const auto unnamed = write_statement_csv(std::nullopt, {}, std::nullopt, {std::nullopt, nullptr, now});
    ASSERT_FALSE(unnamed.has_value());
    EXPECT_EQ(unnamed.error(), "unknown path");
    const auto target = elsewhere / "out.csv";
    EXPECT_TRUE(write_statement_csv(std::nullopt, {}, target.string(), {std::nullopt, nullptr, now}).has_value());
}

TEST_F(StatementCsvFile, AFolderInTheWayGivesTheSystemText) {
    // A regular file holds the folder's name, so the folder cannot be created.
    testing::write_file(data / "statement-extracts", "a file where the folder belongs");
    const auto written = write_statement_csv(std::nullopt, {}, std::nullopt, from_command_line());
    ASSERT_FALSE(written.has_value());
    // Only this part of the message is checked, since the rest is worded by the system.
    EXPECT_NE(written.error().find("os error"), std::string::npos) << written.error();
}

}  // namespace
}  // namespace zorvane::statements
