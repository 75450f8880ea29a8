/*
 * Tables of names and expected keys fix how a file name becomes a lower-case key: the folder, the
 * last extension and a final dash with digits go, and other characters outside a-z and 0-9 turn
 * into underscores.
 */
#include <string>

#include <gtest/gtest.h>

#include "src/statements/statement_file_key.h"

namespace zorvane::statements {
namespace {

TEST(StatementFileKey, StemWithoutTheSecondsLowerCased) {
    // Two rows keep the whole text: "x/.." has no usable file name, and "bad\xFF-1.csv" is not
    // valid UTF-8, so its number and extension stay.
    const std::pair<std::string, std::string> cases[] = {
        {"Acme_Bank-42.csv", "acme_bank"},
        {"my-statement.csv", "my_statement"},
        {"report-2024-01.csv", "report_2024"},
        {"report-.csv", "report_"},
        {"June_Statement_pdf-1718000000.csv", "june_statement_pdf"},
        {"June Statement.pdf", "june_statement"},
        {"-1718000000.csv", ""},
        {"/data/statement-extracts/HDFC-12.csv", "hdfc"},
        {"folder/sub/", "sub"},
        {"a/./", "a"},
        {".hidden", "_hidden"},
        {".hidden.csv", "_hidden"},
        {"archive.tar.gz", "archive_tar"},
        {"no-extension-7", "no_extension"},
        {"Caf\u00E9 \u20B9-7.csv", "caf___"},
        {"x/..", "x___"},
        {"", ""},
        {"bad\xFF-1.csv", "bad__1_csv"},
    };
    for (const auto& [name, key] : cases) {
        EXPECT_EQ(statement_file_key(name), key) << name;
    }
}

TEST(NormalizeIdentifier, OneCharacterForEachCharacter) {
    EXPECT_EQ(normalize_identifier("AZaz09"), "azaz09");
    EXPECT_EQ(normalize_identifier("a-b.c d_e"), "a_b_c_d_e");
    // Counts characters, not bytes: the four-byte emoji gives one underscore.
    EXPECT_EQ(normalize_identifier("\u00C9\U0001F600x"), "__x");
    EXPECT_EQ(normalize_identifier(""), "");
}

}  // namespace
}  // namespace zorvane::statements
