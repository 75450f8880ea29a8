/*
 * Checks the reading of JSON text straight into a record, using a small struct whose key table
 * tells the reader which member each key fills. One test compares the members after a successful
 * read. Refusals are mostly compared by their full message, line and column included, so both
 * wording and position are behaviour to preserve.
 */
#include "records/record_text.h"

#include <gtest/gtest.h>

namespace zorvane::records {
namespace {

struct Sample {
    std::string name;
    std::optional<std::string> note;
    std::optional<std::uint64_t> seconds;
    // The zero is only the initial value; text without at is refused, unlike text without note or
    // seconds.
    std::int64_t at = 0;

    // The function-local static builds the table on the first call and keeps it afterwards, so
    // returning a reference is valid.
    static const auto& record_table() {
        static const auto table = records::table(
            "Sample", records::key("name", &Sample::name), records::key("note", &Sample::note),
            records::key("seconds", &Sample::seconds), records::key("at", &Sample::at));
        return table;
    }
};

TEST(RecordText, ReadsKeysInAnyOrderAndSkipsUnknownOnes) {
    const auto sample = read_record_text<Sample>(
        " {\"at\": -5, \"extra\": {\"deep\": [1, {\"x\": null}], \"extra\": 1}, \"extra\": true,"
        " \"name\": \"a\\u00e9\\ud83d\\ude00\\n\", \"note\": null}\n\t ");
    ASSERT_TRUE(sample.has_value()) << sample.error();
    // The escapes d83d and de00 form a surrogate pair: 0x3D * 0x400 + 0x200 + 0x10000 gives the
    // single code point 0x1F600.
    EXPECT_EQ(sample->name, "a\u00e9\U0001F600\n");
    EXPECT_FALSE(sample->note.has_value());
    EXPECT_FALSE(sample->seconds.has_value());
    EXPECT_EQ(sample->at, -5);
}

TEST(RecordText, RefusesWithTheReasonAndWhereItWasFound) {
    struct Case {
        const char* text;
        const char* message;
    };
    // A missing field is placed at the closing brace, column 12 in the first case, since only
    // there is it known to be absent. A repeated key is placed at the end of its name, ahead of
    // its value. Wrong-typed scalars point at their last character: 3600.0 spans columns 30 to 35,
    // so 35 is reported. Empty text gives column 0.
    const Case cases[] = {
        {R"({"name":"a"})", "missing field `at` at line 1 column 12"},
        {"{\n  \"name\": \"a\",\n  \"at\": 1,\n  \"name\": \"b\"\n}",
         "duplicate field `name` at line 4 column 8"},
        {R"({"name":"a","at":1} x)", "trailing characters at line 1 column 21"},
        {R"({"name":"a","at":1}{})", "trailing characters at line 1 column 20"},
        {R"({"name":"a","at":1,"seconds":3600.0})",
         "invalid type: floating point `3600.0`, expected u64 at line 1 column 35"},
        {R"({"name":"a","at":1,"seconds":-1})",
         "invalid value: integer `-1`, expected u64 at line 1 column 31"},
        {R"({"name":"a","at":1,"seconds":"1"})",
         "invalid type: string \"1\", expected u64 at line 1 column 32"},
        {R"({"name":5,"at":1})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {R"({"name":"a","at":1.5})",
         "invalid type: floating point `1.5`, expected i64 at line 1 column 20"},
        {R"("text")", "invalid type: string \"text\", expected struct Sample at line 1 column 6"},
        {R"([1,2])", "invalid type: sequence, expected struct Sample at line 1 column 5"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"name":"a",)", "EOF while parsing an object at line 1 column 12"},
        {R"({"name":"a",})", "trailing comma at line 1 column 13"},
        {R"({"name" "a"})", "expected `:` at line 1 column 9"},
        {R"({"name":"a" "at":1})", "expected `,` or `}` at line 1 column 13"},
        {R"({name:1})", "key must be a string at line 1 column 2"},
        {R"({"name":"a\q"})", "invalid escape at line 1 column 12"},
        {"{\"name\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        {R"({"name":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 15"},
        {R"({"name":"a","at":1e999})", "number out of range at line 1 column 22"},
        {R"({"name":"a","at":01})", "invalid number at line 1 column 19"},
        {R"({"name":"a","at":nul})", "expected ident at line 1 column 21"},
        {"{\"name\":\"\xff\"}", "invalid unicode code point at line 1 column 11"},
    };
    for (const auto& test : cases) {
        const auto sample = read_record_text<Sample>(test.text);
        ASSERT_FALSE(sample.has_value()) << test.text;
        EXPECT_EQ(sample.error(), test.message) << test.text;
    }
}

TEST(RecordText, RepeatedUnknownKeysAreNotDuplicates) {
    EXPECT_TRUE(read_record_text<Sample>(R"({"x":1,"x":2,"name":"a","at":0})").has_value());
}

TEST(RecordText, NestingIsCapped) {
    // The brackets balance, so depth alone makes the text fail, and they sit under an unknown key,
    // so skipped values are held to the limit as well.
    const std::string deep = "{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}";
    const auto sample = read_record_text<Sample>(deep);
    ASSERT_FALSE(sample.has_value());
    EXPECT_TRUE(sample.error().starts_with("recursion limit exceeded")) << sample.error();
}

}  // namespace
}  // namespace zorvane::records
