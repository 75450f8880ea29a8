// The reply writer: exact text for texts, numbers, lists, optional values and records.
#include "records/json_writer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/record_table.h"
#include "records/reply_encoders.h"

namespace zorvane::records {
namespace {

// Runs one append function on an empty string and returns the text. Number is deduced from both
// the function and the value, so the two types must agree; a std::string passed to a string_view
// writer therefore needs written<std::string_view> spelled out.
template <typename Number>
std::string written(void (*append)(std::string&, Number), Number value) {
    std::string out;
    append(out, value);
    return out;
}

struct F64Case {
    double value;
    std::string expected;
};

// Pins where plain notation gives way to an exponent: 0.00001 stays plain but 0.000001 becomes
// 1e-6, and 1e15 is written in full but 1e16 is not. Whole values keep ".0" so they still read as
// floating point, and NaN and the infinities become null because JSON has no form for them.
TEST(JsonWriter, Doubles) {
    const std::vector<F64Case> cases = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {0.5, "0.5"},
        {-20.0, "-20.0"},
        {123.456, "123.456"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1234567.89, "1234567.89"},
        {12345678.91, "12345678.91"},
        {0.00001, "0.00001"},
        {0.000012, "0.000012"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {1e15, "1000000000000000.0"},
        {1.5e15, "1500000000000000.0"},
        {1e16, "1e+16"},
        {123456789012345680.0, "1.2345678901234568e+17"},
        {1e100, "1e+100"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-2.5e-10, "-2.5e-10"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(written(append_f64, row.value), row.expected) << row.expected;
    }
}

// 9007199254740993.0 is 2^53 + 1, which a double cannot hold, so the literal is already rounded to
// an even neighbour. The test asks for the held value back, compared exactly and without a
// tolerance.
TEST(JsonWriter, DoublesReadBackExactly) {
    for (const double value :
         {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e-5, 9007199254740993.0, 4.35, 1e-5 * 7, 123456.7}) {
        const auto text = written(append_f64, value);
        EXPECT_EQ(nlohmann::json::parse(text).get<double>(), value) << text;
    }
}

// Floats need their own digits: 0.1F widened to double would print as 0.10000000149011612. The
// limits differ from the double ones too, since 0.000001F stays plain and 1e13F already takes an
// exponent.
TEST(JsonWriter, SinglePrecisionFloats) {
    const std::vector<std::pair<float, std::string>> cases = {
        {0.1F, "0.1"},   {1e12F, "1000000000000.0"},  {1e13F, "1e+13"}, {0.000001F, "0.000001"},
        {1e-7F, "1e-7"}, {16777216.0F, "16777216.0"}, {0.0F, "0.0"},    {std::nanf(""), "null"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(written(append_f32, value), expected) << expected;
    }
}

// The smallest signed value has no positive counterpart in 64 bits, so a writer that simply
// negates it would overflow. The last case is 2^128 - 1, all 39 digits.
TEST(JsonWriter, Integers) {
    EXPECT_EQ(written(append_signed, std::numeric_limits<std::int64_t>::min()),
              "-9223372036854775808");
    EXPECT_EQ(written(append_unsigned, std::numeric_limits<std::uint64_t>::max()),
              "18446744073709551615");
    EXPECT_EQ(written(append_u128, static_cast<unsigned __int128>(0)), "0");
    EXPECT_EQ(written(append_u128, ~static_cast<unsigned __int128>(0)),
              "340282366920938463463374607431768211455");
}

// The length 3 is passed because a string built from a bare literal would end at its first zero
// byte. "a\xff" and "b" are separate literals since b would otherwise be taken as another hex
// digit. An invalid byte, or a sequence cut short such as e2 82, becomes one U+FFFD.
TEST(JsonWriter, Texts) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", R"("plain")"},
        {"say \"hi\"\n\x1f", R"("say \"hi\"\n\u001f")"},
        {"\b\t\n\f\r\\", R"("\b\t\n\f\r\\")"},
        {std::string("\0\x01\x0b", 3), R"("\u0000\u0001\u000b")"},
        {"é/\x7f", "\"é/\x7f\""},
        {"a\xff"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"\xe2\x82", "\"\xEF\xBF\xBD\""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(written<std::string_view>(append_json_string, text), expected);
    }
}

// Long texts are scanned eight bytes at a time: whatever needs an escape is found wherever it
// falls in a word, next to other characters of several bytes, at every length.
TEST(JsonWriter, TextsEscapeTheSameWhereverTheByteFalls) {
    const std::vector<std::string> specials = {"\"",   "\\",      "\n",     std::string(1, '\0'),
                                               "\x1f", "\x7f",    "\u20B9", "\U0001F600",
                                               " ",    "\x20\x21"};
    // With 0 to 17 plain bytes in front, the special text starts at each of the eight offsets in a
    // word at least twice; nlohmann's dump gives the expected text.
    for (std::size_t before = 0; before <= 17; ++before) {
        for (std::size_t after = 0; after <= 9; ++after) {
            for (const auto& special : specials) {
                const auto text = std::string(before, 'a') + special + std::string(after, 'z');
                EXPECT_EQ(written<std::string_view>(append_json_string, text),
                          nlohmann::json(text).dump())
                    << before << " " << after << " " << nlohmann::json(special).dump();
            }
        }
    }
    std::string mixed;
    for (int index = 0; index < 300; ++index) {
        // The first matching divisor wins, so index 0 and index 77 give a quote, 11 the three-byte
        // rupee sign and 13 a tab. The differing widths keep shifting later characters against the
        // word boundaries.
        mixed += index % 7 == 0 ? "\"" : index % 11 == 0 ? "\u20B9" : index % 13 == 0 ? "\t" : "ab";
    }
    EXPECT_EQ(written<std::string_view>(append_json_string, mixed), nlohmann::json(mixed).dump());
}

TEST(JsonWriter, FailureMessagesSurviveTheRoundTrip) {
    const std::string message = "Voucher \"7\" failed:\n\tline 2 \\ é \x01";
    EXPECT_EQ(nlohmann::json::parse(encode_failure_response(message)).get<std::string>(), message);
}

TEST(JsonWriter, AnyJsonValueAsHeld) {
    // nlohmann keeps object keys sorted by byte, so "A" comes out before "a" and "b" whatever the
    // input order. 1.0 stays a float and -3 an integer.
    const auto value = nlohmann::json::parse(R"({"b":1.0,"a":[true,null,"x\n",-3,1e16],"A":{}})");
    std::string out;
    append_json_value(out, value);
    EXPECT_EQ(out, R"({"A":{},"a":[true,null,"x\n",-3,1e+16],"b":1.0})");
}

TEST(JsonWriter, AnyJsonValueStopsAtTheDepthLimit) {
    nlohmann::json value = nlohmann::json::array();
    for (int level = 0; level < 200; ++level) {
        // The starting array plus 200 wraps makes 201 levels. The first 128 are written, and null
        // stands in place of the 129th, so the output is still balanced JSON.
        value = nlohmann::json::array({std::move(value)});
    }
    std::string out;
    append_json_value(out, value);
    EXPECT_EQ(out, std::string(128, '[') + "null" + std::string(128, ']'));
}

struct DocumentLike {
    std::string id;
    std::optional<std::string> company;
    std::int64_t updated_at = 0;
    std::optional<std::string> statement_csv_path;

    // Ties each reply key to a member; the order here is the order in the reply. The table is
    // built once, on first use, and handed out by reference.
    static const auto& record_table() {
        static const auto table = records::table(
            "DocumentLike", key("id", &DocumentLike::id), key("company", &DocumentLike::company),
            key("updatedAt", &DocumentLike::updated_at),
            key("statementCsvPath", &DocumentLike::statement_csv_path).left_out_when_none());
        return table;
    }
};

// An empty company is still written as null, while an empty statementCsvPath drops its key
// altogether because of left_out_when_none.
TEST(RecordWriter, KeysInDeclarationOrderAndLeftOutKeys) {
    EXPECT_EQ(encode_reply(DocumentLike{"d1", std::nullopt, 42, std::nullopt}),
              R"({"id":"d1","company":null,"updatedAt":42})");
    EXPECT_EQ(encode_reply(DocumentLike{"d1", "Acme", -1, "/tmp/s.csv"}),
              R"({"id":"d1","company":"Acme","updatedAt":-1,"statementCsvPath":"/tmp/s.csv"})");
    EXPECT_EQ(encode_reply(std::vector<DocumentLike>{}), "[]");
    EXPECT_EQ(encode_reply(std::optional<DocumentLike>{}), "null");
}

TEST(ReplyEncoders, GenericForms) {
    EXPECT_EQ(encode_null_response(), "null");
    EXPECT_EQ(encode_string_response("C:\\x"), R"("C:\\x")");
    EXPECT_EQ(encode_string_list_response({"a", "b"}), R"(["a","b"])");
    EXPECT_EQ(encode_string_list_response({}), "[]");
    EXPECT_EQ(encode_optional_string_response(std::nullopt), "null");
    EXPECT_EQ(encode_optional_string_response("Acme"), R"("Acme")");
    EXPECT_EQ(encode_config_response("localhost", 9000), R"(["localhost",9000])");
}

}  // namespace
}  // namespace zorvane::records
