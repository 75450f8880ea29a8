// The CSV writer: the exact bytes of each case, what it answers, and that a failure never
// leaves a partial file.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/statements/csv_row_writer.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::statements {
namespace {

using testing::entries_in;
using testing::read_file;
using util::Row;

// The number of headers sets the width of the file, and each row is fitted to it.
struct WriterCase {
    const char* name;
    Row headers;
    std::vector<Row> rows;
    std::string bytes;
};

TEST(WriteRowsCsv, WritesExactlyTheseBytes) {
    // A record whose one field is empty is written as two quotes, so it does not look like a blank
    // line. An empty row under one header is padded to the same record, and with no headers the
    // width is zero, so the header and the row each become two quotes.
    const WriterCase cases[] = {
        {"no rows: the header line alone", {"a", "b"}, {}, "a,b\n"},
        {"short row padded, long row cut", {"h1", "h2"}, {{"one"}, {"x", "y", "z"}},
         "h1,h2\none,\nx,y\n"},
        {"comma and quotes quoted, quotes doubled",
         {"text", "plain"},
         {{R"(say "hi", "bye")", "letters and spaces"}},
         "text,plain\n\"say \"\"hi\"\", \"\"bye\"\"\",letters and spaces\n"},
        {"line breaks kept inside quotes", {"n"}, {{"line one\nline two"}, {"cr\rhere"}},
         "n\n\"line one\nline two\"\n\"cr\rhere\"\n"},
        {"a lone empty field is two quotes", {"only"}, {{""}, {}}, "only\n\"\"\n\"\"\n"},
        {"no headers: every record two quotes", {}, {{"dropped"}}, "\"\"\n\"\"\n"},
        {"nothing else is quoted or changed",
         {"x"},
         {{"  padded  "}, {"007"}, {"#tag"}, {"=SUM(A1)"}, {"\u20B9 \u0915"}, {"tab\there"}},
         "x\n  padded  \n007\n#tag\n=SUM(A1)\n\u20B9 \u0915\ntab\there\n"},
        {"empty fields between others stay bare", {"a", "b", "c"}, {{"", "", ""}}, "a,b,c\n,,\n"},
    };
    testing::TempFolder folder;
    for (const auto& [name, headers, rows, bytes] : cases) {
        // The cases share one path, so each write replaces the file before it. The single entry
        // counted at the end shows that no temporary file stays behind.
        const auto path = folder / "out.csv";
        const auto outcome = write_rows_csv(path, headers, rows, {.sync = false});
        ASSERT_TRUE(outcome.has_value()) << name << ": " << outcome.error();
        EXPECT_EQ(read_file(path), bytes) << name;
        // The row count leaves out the header line, while the byte size includes it.
        EXPECT_EQ(outcome->row_count, rows.size()) << name;
        EXPECT_EQ(outcome->byte_size, bytes.size()) << name;
    }
    EXPECT_EQ(entries_in(folder.path()), 1u);
}

// The quoting test reads fields several bytes at a time: every length and every position of
// each byte that forces quotes, beside bytes that differ from them by one bit.
TEST(AppendCsvRecord, QuotesExactlyTheFieldsThatNeedIt) {
    // A plain byte-by-byte version of the rule, slow but easy to check, against which the
    // block-wise scan is compared.
    const auto reference = [](const std::string& field) {
        if (field.find_first_of(",\"\r\n") == std::string::npos) {
            return field.empty() ? std::string("\"\"\n") : field + "\n";
        }
        std::string quoted = "\"";
        for (const char byte : field) {
            quoted += byte == '"' ? std::string("\"\"") : std::string(1, byte);
        }
        return quoted + "\"\n";
    };
    // Lengths up to 24 cover short fields, full blocks of 8 or 16 bytes and blocks with a
    // remainder.
    for (std::size_t length = 0; length <= 24; ++length) {
        // The comma is 0x2C: '-' (0x2D), '.' (0x2E) and 0xAC each differ from it by one bit, and
        // 0x0C differs from the carriage return (0x0D) by one. A scan that mixes up neighbouring
        // bits would quote them. The zero byte has to pass as ordinary data and not end the field.
        for (const char special : {',', '"', '\r', '\n', '-', '.', '\x0C', '\xAC', '\0'}) {
            for (std::size_t position = 0; position <= length; ++position) {
                std::string field(length, 'a');
                // The last position lies past the end and leaves the field all letters, or empty
                // at length 0, so the plain case is tested too.
                if (position < length) {
                    field[position] = special;
                }
                // The text already in the buffer has to survive, as the record is appended.
                std::string out = "kept|";
                append_csv_record(out, {field}, 1);
                ASSERT_EQ(out, "kept|" + reference(field))
                    << "length " << length << ", byte " << int(special) << " at " << position;
            }
        }
    }
}

// The first byte alone decides: =, +, -, @, tab or carriage return gets a leading apostrophe. A
// space, a line feed or an apostrophe in front leaves the text as it is, so a guarded field is not
// guarded twice, and the Unicode minus sign does not count as a hyphen.
TEST(GuardFormulaStart, OnlyTheSixFormulaStartsAreGuarded) {
    const std::pair<std::string, std::string> cases[] = {
        {"=1+2", "'=1+2"}, {"+91 98", "'+91 98"}, {"-5", "'-5"},   {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},   {"\rx", "'\rx"},       {"", ""},        {"a=b", "a=b"},
        {" =x", " =x"},    {"'=x", "'=x"},        {"\n=x", "\n=x"}, {"\u2212" "5", "\u2212" "5"},
    };
    // Taken by value, because the guard edits the text in place and the table is const.
    for (auto [text, expected] : cases) {
        guard_formula_start(text);
        EXPECT_EQ(text, expected);
    }
}

// The preview leaves out the header and shows rows after padding: {"0"} becomes {"0", ""}. Rows 5
// and 6 are in the file but not in the preview.
TEST(WriteRowsCsv, PreviewHoldsTheFirstFiveRowsAsWritten) {
    testing::TempFolder folder;
    std::vector<Row> rows;
    for (int index = 0; index < 7; ++index) {
        rows.push_back({std::to_string(index)});
    }
    rows[1] = {"1", "cut"};
    const auto outcome = write_rows_csv(folder / "seven.csv", {"n", "m"}, rows, {.sync = false});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->row_count, 7u);
    EXPECT_EQ(outcome->preview, (std::vector<Row>{{"0", ""}, {"1", "cut"}, {"2", ""}, {"3", ""},
                                                  {"4", ""}}));
    EXPECT_EQ(read_file(folder / "seven.csv"), "n,m\n0,\n1,cut\n2,\n3,\n4,\n5,\n6,\n");
}

TEST(WriteRowsCsv, LongFieldsPassTheBufferWhole) {
    testing::TempFolder folder;
    // Over three buffers long and not a multiple of the size, so a field that is split or loses
    // its tail would show.
    const std::string long_field(3 * csv_buffer_size + 17, 'x');
    // Fits the buffer except for one byte, but doubling the quotes makes it more than twice as
    // long when written.
    const std::string quoted_field = std::string(csv_buffer_size, '"') + ",";
    const auto outcome = write_rows_csv(folder / "long.csv", {"a", "b"},
                                        {{long_field, quoted_field}}, {.sync = false});
    ASSERT_TRUE(outcome.has_value());
    std::string doubled;
    for (const char byte : quoted_field) {
        doubled += byte == '"' ? "\"\"" : std::string(1, byte);
    }
    EXPECT_EQ(read_file(folder / "long.csv"), "a,b\n" + long_field + ",\"" + doubled + "\"\n");
}

// Two levels of the path are missing, so creating just the last folder would not be enough.
TEST(WriteRowsCsv, CreatesMissingFolders) {
    testing::TempFolder folder;
    const auto path = folder / "new/deeper/out.csv";
    ASSERT_TRUE(write_rows_csv(path, {"a"}, {{"1"}}).has_value());
    EXPECT_EQ(read_file(path), "a\n1\n");
}

// A bare file name has an empty parent path, which must not be treated as a folder to create.
TEST(WriteRowsCsv, WritesARelativePathInTheWorkingFolder) {
    testing::TempFolder folder;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    const auto outcome = write_rows_csv("bare.csv", {"a"}, {});
    // Put back before any ASSERT can leave the test: the working folder belongs to the whole
    // process, and this one goes away with the TempFolder.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(read_file(folder / "bare.csv"), "a\n");
}

// The refusal leaves no trace, neither a file inside the folder nor a temporary file beside it.
TEST(WriteRowsCsv, AnExistingFolderIsRefusedAndNothingIsWritten) {
    testing::TempFolder folder;
    std::filesystem::create_directory(folder / "taken.csv");
    const auto outcome = write_rows_csv(folder / "taken.csv", {"a"}, {{"1"}});
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::is_empty(folder / "taken.csv"));
    EXPECT_EQ(entries_in(folder.path()), 1u);
}

// The parent of the missing folder is a regular file, so creating "sub" below it fails.
TEST(WriteRowsCsv, AFolderThatCannotBeCreatedGivesTheSystemText) {
    testing::TempFolder folder;
    testing::write_file(folder / "plain", "a file");
    const auto outcome = write_rows_csv(folder / "plain/sub/out.csv", {"a"}, {});
    ASSERT_FALSE(outcome.has_value());
    EXPECT_NE(outcome.error().find("Not a directory"), std::string::npos) << outcome.error();
}

// The earlier file survives a write that fails part-way, and no temporary file is left.
TEST(WriteRowsCsv, AFailedWriteKeepsTheEarlierFile) {
    testing::TempFolder folder;
    const auto path = folder / "statement.csv";
    testing::write_file(path, "date,amount\n01-04-2024,100\n");
    // A record takes 53 bytes, so the file would need about 106,000 bytes. The limit of 20,000 is
    // reached near row 377, with part of the output already written.
    std::vector<Row> rows(2000, Row{"01-04-2024", "a narration long enough to pass the limit"});
    // The lambda ends the life of the limit before the checks run, so it covers the write alone.
    const auto outcome = [&] {
        const testing::FileSizeLimit limit(20000);
        return write_rows_csv(path, {"date", "narration"}, rows);
    }();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "File too large (os error 27)");
    EXPECT_EQ(read_file(path), "date,amount\n01-04-2024,100\n");
    EXPECT_EQ(entries_in(folder.path()), 1u);
}

// Attempts count from 0, so the names tried are s-100, s-101 and then s-102, the first one free.
// The two older files keep their text.
TEST(WriteRowsCsvNewFile, TakesTheFirstFreeNameAndReplacesNothing) {
    testing::TempFolder folder;
    testing::write_file(folder / "s-100.csv", "older");
    testing::write_file(folder / "s-101.csv", "old");
    const auto name_for = [](std::uint64_t attempt) {
        return "s-" + std::to_string(100 + attempt) + ".csv";
    };
    const auto written =
        write_rows_csv_new_file(folder.path(), name_for, 10, {"a"}, {{"1"}, {"2"}}, {.sync = false});
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(written->path, folder / "s-102.csv");
    EXPECT_EQ(written->outcome.row_count, 2u);
    // "a\n1\n2\n" is six bytes, header included.
    EXPECT_EQ(written->outcome.byte_size, 6u);
    EXPECT_EQ(read_file(folder / "s-100.csv"), "older");
    EXPECT_EQ(read_file(folder / "s-101.csv"), "old");
    EXPECT_EQ(read_file(folder / "s-102.csv"), "a\n1\n2\n");
    EXPECT_EQ(entries_in(folder.path()), 3u);
}

// With a limit of 2, attempts 0 and 1 are both taken. s-2.csv would be free but is not tried, and
// the error is the one for the existing file.
TEST(WriteRowsCsvNewFile, GivesUpWhenEveryNameIsTaken) {
    testing::TempFolder folder;
    testing::write_file(folder / "s-0.csv", "");
    testing::write_file(folder / "s-1.csv", "");
    const auto name_for = [](std::uint64_t attempt) { return "s-" + std::to_string(attempt) + ".csv"; };
    const auto written = write_rows_csv_new_file(folder.path(), name_for, 2, {"a"}, {});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "File exists (os error 17)");
    EXPECT_EQ(entries_in(folder.path()), 2u);
}

}  // namespace
}  // namespace zorvane::statements
