// The tokenizer under both CSV readers: records and their lines, and the faults that stop it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/statements/csv_tokenizer.h"

namespace zorvane::statements {
namespace {

using Records = std::vector<std::vector<std::string>>;

// The two vectors run in parallel: lines[i] is the line on which records[i] began, since each
// record read adds one entry to both.
struct Tokens {
    Records records;
    std::vector<std::size_t> lines;
};

// Reads until the tokenizer reports the end of the text. A fault also ends the loop: it marks the
// test as failed and returns what was read so far, so the caller still compares a partial result.
Tokens tokenize(std::string_view text) {
    CsvTokenizer tokenizer(text);
    Tokens tokens;
    std::vector<std::string> fields;
    for (;;) {
        auto read = tokenizer.next_record(fields);
        EXPECT_TRUE(read.has_value()) << text;
        // The reply has two layers: no value means a fault, and a value of false means the text
        // has ended. The missing value must be tested first, because an empty result may not be
        // dereferenced.
        if (!read || !*read) {
            return tokens;
        }
        tokens.records.push_back(fields);
        // The line is asked for before the next read, as it belongs to the record just returned.
        tokens.lines.push_back(tokenizer.record_line());
    }
}

struct TokenCase {
    const char* name;
    std::string text;
    Records records;
    std::vector<std::size_t> lines;
};

TEST(CsvTokenizer, SplitsRecordsAndKnowsTheirLines) {
    const TokenCase cases[] = {
        {"empty text", "", {}, {}},
        {"only line breaks", "\n\r\n\r", {}, {}},
        {"LF, CRLF and CR end records", "a,b\nc,d\r\ne,f\rg,h",
         {{"a", "b"}, {"c", "d"}, {"e", "f"}, {"g", "h"}}, {1, 2, 3, 4}},
        {"blank lines are skipped but counted", "a\n\n\r\nb\n", {{"a"}, {"b"}}, {1, 4}},
        {"two quotes are a record of one empty field", "h\n\"\"\n", {{"h"}, {""}}, {1, 2}},
        {"a line of commas is a record of empty fields", ",,\n", {{"", "", ""}}, {1}},
        {"a separator at the very end adds an empty field", "a,", {{"a", ""}}, {1}},
        {"quoted separators, doubled quotes and line breaks",
         "\"a,b\",\"say \"\"hi\"\"\",\"x\r\ny\"\nnext",
         {{"a,b", "say \"hi\"", "x\r\ny"}, {"next"}},
         {1, 3}},
        {"a quote inside a bare field is a plain byte", "ab\"c,d\"", {{"ab\"c", "d\""}}, {1}},
        {"bytes after the closing quote join the field", "\"ab\"cd,e", {{"abcd", "e"}}, {1}},
        {"white space is kept", " a , \" b \" ", {{" a ", " \" b \" "}}, {1}},
        {"a byte-order mark at the start is skipped", "\xEF\xBB\xBF" "date,amount",
         {{"date", "amount"}}, {1}},
        {"a byte-order mark elsewhere is kept", "a\n\xEF\xBB\xBF" "b", {{"a"}, {"\xEF\xBB\xBF" "b"}},
         {1, 2}},
        {"multi-line quoted fields move the line count", "\"1\n2\r3\r\n4\"\nz",
         {{"1\n2\r3\r\n4"}, {"z"}}, {1, 5}},
    };
    for (const auto& [name, text, records, lines] : cases) {
        const auto tokens = tokenize(text);
        EXPECT_EQ(tokens.records, records) << name;
        EXPECT_EQ(tokens.lines, lines) << name;
    }
}

TEST(CsvTokenizer, ReusesTheCallersFields) {
    CsvTokenizer tokenizer("a,b,c\nd\n");
    // Four stale entries are more than the three fields of the first record, so a tokenizer that
    // overwrote without shrinking would leave a visible fourth.
    std::vector<std::string> fields{"stale", "stale", "stale", "stale"};
    ASSERT_TRUE(*tokenizer.next_record(fields));
    EXPECT_EQ(fields, (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_TRUE(*tokenizer.next_record(fields));
    EXPECT_EQ(fields, (std::vector<std::string>{"d"}));
    // At the end of the text the reply is false and the caller's vector keeps the last record, so
    // its contents alone do not show that reading is over.
    ASSERT_FALSE(*tokenizer.next_record(fields));
    EXPECT_EQ(fields, (std::vector<std::string>{"d"}));
}

// good_records is how many records must come out before the fault, and line is the 1-based line
// the fault must name.
struct FaultCase {
    const char* name;
    std::string text;
    std::size_t good_records;
    CsvFault fault;
    std::size_t line;
};

TEST(CsvTokenizer, StopsAtTheFirstFault) {
    const FaultCase cases[] = {
        {"quote never closed: the line where the field began", "a\nb,\"open\n\nstill open", 1,
         CsvFault::quote_not_closed, 2},
        {"bad byte in the first record", "\xFF", 0, CsvFault::invalid_utf8, 1},
        {"bad byte names its own line", "ok\nx,\"multi\nline\xC0\xAF\"\n", 1,
         CsvFault::invalid_utf8, 3},
        {"bad byte after a CRLF inside quotes", "\"a\r\n\xFF\"", 0, CsvFault::invalid_utf8, 2},
        {"a character cut short at the end", "ok\nend\xE2\x82", 1, CsvFault::invalid_utf8, 2},
    };
    for (const auto& [name, text, good_records, fault, line] : cases) {
        CsvTokenizer tokenizer(text);
        std::vector<std::string> fields;
        std::size_t read_records = 0;
        for (;;) {
            const auto read = tokenizer.next_record(fields);
            if (!read) {
                EXPECT_EQ(read.error().fault, fault) << name;
                EXPECT_EQ(read.error().line, line) << name;
                break;
            }
            // Reaching the end without a fault must leave the test here, or the loop would go on
            // asking for records.
            ASSERT_TRUE(*read) << name << ": no fault found";
            ++read_records;
        }
        EXPECT_EQ(read_records, good_records) << name;
    }
}

}  // namespace
}  // namespace zorvane::statements
