// The lenient reading of import files: what a table holds, the lines of its rows, the
// faults and the files that are not read at all.
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/import_export/import_csv.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::import_export {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Cells come back as the table holds them, with no padding to the header count, so a comparison
// also checks how many cells each row has.
Rows rows_of(const ImportTable& table) {
    Rows rows;
    for (std::size_t index = 0; index < table.row_count(); ++index) {
        rows.push_back(table.row(index).copy());
    }
    return rows;
}

std::vector<std::size_t> lines_of(const ImportTable& table) {
    std::vector<std::size_t> lines;
    for (std::size_t index = 0; index < table.row_count(); ++index) {
        lines.push_back(table.row_line(index));
    }
    return lines;
}

TEST(ParseImportCsv, TrimsCellsDropsEmptyRecordsAndKeepsLines) {
    const auto table = parse_import_csv(
        "\xEF\xBB\xBF Ledger Name ,Parent,\"Opening \"\n"
        "\" Cash \",\tCash-in-Hand\u00A0,100\n"
        "\n"
        ",,\n"
        "  ,\" \",\n"
        "Short\n"
        "Long,Group,5,extra,\"more\r\ntext\"\n"
        "Last,\"Quoted, \"\"with\"\" commas\",-1\r\n");
    // The streamed error() is evaluated only when the assertion fails, so it is not asked of a
    // table that was parsed.
    ASSERT_TRUE(table.has_value()) << table.error();
    EXPECT_EQ(table->headers(), (std::vector<std::string>{"Ledger Name", "Parent", "Opening"}));
    // Trimming reaches inside quotes and takes tabs and the no-break space U+00A0, while a line
    // break in the middle of a quoted cell stays. Short keeps one cell and Long five, against
    // three headers.
    EXPECT_EQ(rows_of(*table), (Rows{{"Cash", "Cash-in-Hand", "100"},
                                     {"Short"},
                                     {"Long", "Group", "5", "extra", "more\r\ntext"},
                                     {"Last", "Quoted, \"with\" commas", "-1"}}));
    EXPECT_EQ(lines_of(*table), (std::vector<std::size_t>{2, 6, 7, 9}));
}

TEST(ParseImportCsv, HeadersOnlyAndNoHeaders) {
    const auto only_headers = parse_import_csv("name,parent\n\n,\n");
    ASSERT_TRUE(only_headers.has_value());
    EXPECT_EQ(only_headers->headers(), (std::vector<std::string>{"name", "parent"}));
    EXPECT_EQ(only_headers->row_count(), 0u);
    // A file of nothing but line ends or a byte order mark gives the same message as a zero-length
    // one.
    for (const char* empty : {"", "\n\n", "\r\n\r\n", "\xEF\xBB\xBF"}) {
        const auto table = parse_import_csv(empty);
        ASSERT_FALSE(table.has_value());
        EXPECT_EQ(table.error(), "CSV has no headers");
    }
}

TEST(ParseImportCsv, FaultsNameTheirLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"na\xFFme\n", "failed to read CSV headers: invalid UTF-8 on line 1"},
        {"name\nok\nbad \xC3(\n", "failed to read CSV row: invalid UTF-8 on line 3"},
        {"name\n\"two\nlines\xFF\"\n", "failed to read CSV row: invalid UTF-8 on line 3"},
        {"\"name\n", "failed to read CSV headers: a quote opened on line 1 is never closed"},
        {"name\nx\n\n\"open\nstill\n", "failed to read CSV row: a quote opened on line 4 is never closed"},
    };
    for (const auto& [bytes, message] : cases) {
        const auto table = parse_import_csv(bytes);
        ASSERT_FALSE(table.has_value()) << bytes;
        EXPECT_EQ(table.error(), message);
    }
}

TEST(ReadImportCsv, ReadsOnlyRegularFilesUpTo50MB) {
    testing::TempFolder folder;
    const auto missing = read_import_csv(folder / "missing.csv");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "failed to open CSV: No such file or directory (os error 2)");

    const auto fifo = folder / "fifo.csv";
    // Opening a FIFO for reading normally blocks until a writer opens it, and nothing here does,
    // so a plain blocking open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto from_fifo = read_import_csv(fifo);  // must not wait for a writer
    ASSERT_FALSE(from_fifo.has_value());
    EXPECT_EQ(from_fifo.error(), "failed to open CSV: not a regular file");

    // Linux lets a folder be opened read-only, so this message has to come from a check of the
    // file type.
    const auto from_folder = read_import_csv(folder.path());
    ASSERT_FALSE(from_folder.has_value());
    EXPECT_EQ(from_folder.error(), "failed to open CSV: not a regular file");

    // A sparse file: refused from its size, before a byte is read.
    const auto large = folder / "large.csv";
    testing::write_file(large, "name\n");
    std::filesystem::resize_file(large, import_csv_size_limit + 1);
    const auto too_large = read_import_csv(large);
    ASSERT_FALSE(too_large.has_value());
    // The limit is 50 * 1024 * 1024 = 52428800 bytes and is itself allowed; one byte more is
    // refused.
    EXPECT_EQ(too_large.error(), "failed to open CSV: the file is larger than 50 MB (52428801 bytes)");

    const auto at_limit = folder / "limit.csv";
    testing::write_file(at_limit, "name\nx\n");
    std::filesystem::resize_file(at_limit, import_csv_size_limit);
    const auto read = read_import_csv(at_limit);  // a NUL-padded file: read, not refused
    ASSERT_TRUE(read.has_value()) << read.error();
    // The padding starts after the newline that ends x, so it cannot change row 0.
    EXPECT_EQ(read->row(0)[0], "x");
}

TEST(MappedColumnValue, KeysAndHeadersAnyCaseCellsTrimmed) {
    const auto table = parse_import_csv(
        "Ledger Name,NAME,name,Parent\n"
        "Cash,second,third,\n"
        "Short\n");
    ASSERT_TRUE(table.has_value());
    const auto& headers = table->headers();
    const auto full = table->row(0);
    const auto shorter = table->row(1);
    // Lookup takes two steps, field to header and header to column, both ignoring case. Thus
    // "name" finds the key "Name", then the column "Ledger Name". NAME and name both match "NAME",
    // and the value comes from the first of them.
    const ImportFieldMap fields{{"Name", "ledger name"}, {"parent", "Parent"}, {"other", "NAME"}};
    EXPECT_EQ(mapped_column_value(headers, full, fields, "name"), "Cash");
    EXPECT_EQ(mapped_column_value(headers, full, fields, "OTHER"), "second");
    EXPECT_EQ(mapped_column_value(headers, full, fields, "parent"), std::nullopt);  // empty cell
    EXPECT_EQ(mapped_column_value(headers, shorter, fields, "parent"), std::nullopt);  // no cell
    EXPECT_EQ(mapped_column_value(headers, full, fields, "amount"), std::nullopt);  // not mapped
    // No fallback to a header named like the field.
    EXPECT_EQ(mapped_column_value(headers, full, ImportFieldMap{}, "name"), std::nullopt);
    EXPECT_EQ(mapped_column_value(headers, full, ImportFieldMap{{"name", "missing"}}, "name"),
              std::nullopt);
}

}  // namespace
}  // namespace zorvane::import_export
