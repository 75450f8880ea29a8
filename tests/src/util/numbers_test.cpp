/*
 * Checks the number formatters and number parsers against fixed tables. The formatters run over
 * one shared table twice, first under the locale the process has and then under one with a decimal
 * comma, and must write the same text both times. The parsers differ in what they accept: the
 * float parser takes infinities and NaN, the decimal parser refuses both, and the unsigned parser
 * takes digits after an optional plus. Refused text comes back as an empty optional.
 */
#include "src/util/numbers.h"

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace zorvane::util {
namespace {

struct NumberCase {
    double value;
    std::string shortest;
    std::string two_decimals;
};

// The sign survives rounding to zero: -0.004 becomes "-0.00". At 1e21 the shortest form switches
// to an exponent, while two decimals still spell out all 22 digits.
const NumberCase number_cases[] = {
    {0.0, "0", "0.00"},
    {0.1, "0.1", "0.10"},
    {1000.0, "1000", "1000.00"},
    {1234567.89, "1234567.89", "1234567.89"},
    {12345678.91, "12345678.91", "12345678.91"},
    {-2.5, "-2.5", "-2.50"},
    {0.004, "0.004", "0.00"},
    {-0.004, "-0.004", "-0.00"},
    {1e21, "1e+21", "1000000000000000000000.00"},
};

void expect_number_forms() {
    for (const auto& [value, shortest, two_decimals] : number_cases) {
        EXPECT_EQ(format_shortest(value), shortest);
        EXPECT_EQ(format_two_decimals(value), two_decimals);
    }
    EXPECT_EQ(format_fixed(1000.0, 1), "1000.0");
    // This is -(2^53 + 1), which no double can hold; a detour through double would change the last
    // digit.
    EXPECT_EQ(format_integer(-9007199254740993LL), "-9007199254740993");
    EXPECT_EQ(format_unsigned(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

TEST(NumberFormatting, ShortestAndFixedForms) {
    expect_number_forms();
}

// GTK sets the process locale from the environment; a decimal comma must not leak into
// amounts written to TallyPrime or JSON.
TEST(NumberFormatting, UnchangedUnderADecimalCommaLocale) {
    // Copied into a string because the next setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is not installed";
    // Proves the comma is in force; without it the forms below would pass and show nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    expect_number_forms();
    // The locale belongs to the whole process, so later tests would inherit the comma if it were
    // not put back.
    std::setlocale(LC_ALL, previous.c_str());
}

// Number texts of files read back: the decimal grammar, the non-finite words, and what
// counts as no number at all.
struct FloatTextCase {
    std::string text;
    std::optional<double> value;  // nothing: not a number text
};

TEST(ParseFloatText, DecimalGrammarWordsAndRange) {
    const double infinity = std::numeric_limits<double>::infinity();
    // Range is judged on the whole value, not on the exponent alone: "0.1e309" is 1e308 and fits,
    // while "1e400" becomes infinity and "1e-400" zero. Exponents of twenty digits still give zero
    // when the mantissa is zero or the exponent is negative.
    const FloatTextCase cases[] = {
        {"250", 250},          {"-250.00", -250},     {"+250", 250},
        {"1.", 1},             {".5", 0.5},           {"1e3", 1000},
        {"-1.5E-2", -0.015},   {"0", 0},              {"1e400", infinity},
        {"-1e400", -infinity}, {"1e-400", 0},         {"0.0000e99999999999999999999", 0},
        {"123e-99999999999999999999", 0},             {"0.1e309", 1e308},
        {"inf", infinity},     {"-Infinity", -infinity}, {"+INF", infinity},
        {"", std::nullopt},    {" 1", std::nullopt},  {"1,250.00", std::nullopt},
        {"(250)", std::nullopt}, {"\u20B9250", std::nullopt}, {"1e", std::nullopt},
        {".", std::nullopt},   {"+-1", std::nullopt}, {"0x10", std::nullopt},
        {"infin", std::nullopt}, {"nan(1)", std::nullopt}, {"1_000", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(parse_float_text(text), value) << text;
    }
    // NaN is unequal even to itself, so these words cannot sit in the table above, which compares
    // with EXPECT_EQ.
    for (const char* text : {"nan", "NaN", "-nan", "+NAN"}) {
        const auto value = parse_float_text(text);
        ASSERT_TRUE(value.has_value()) << text;
        EXPECT_TRUE(std::isnan(*value)) << text;
    }
    // Negative zero equals zero, so only signbit shows that the underflow kept its sign.
    EXPECT_TRUE(std::signbit(*parse_float_text("-1e-400")));
}

TEST(ParseUnsignedDecimal, OnePlusThenDigitsWithin64Bits) {
    // Leading zeros do not mean octal, which would make this 34.
    EXPECT_EQ(parse_unsigned_decimal("0042"), 42U);
    EXPECT_EQ(parse_unsigned_decimal("+7"), 7U);
    EXPECT_EQ(parse_unsigned_decimal("18446744073709551615"), 18446744073709551615ULL);
    // The first text is 2^64, one past the largest value: it must be refused, not wrapped to 0.
    for (const char* text : {"18446744073709551616", "", "+", "++1", "-1", " 1", "1 ", "1.0", "1e3"}) {
        EXPECT_EQ(parse_unsigned_decimal(text), std::nullopt) << text;
    }
}

TEST(ParseDecimalText, OnlyFiniteDecimalNumbers) {
    EXPECT_EQ(parse_decimal_text("12345678.91"), 12345678.91);
    EXPECT_EQ(parse_decimal_text("+0.5"), 0.5);
    // The first three are texts parse_float_text accepts; here a value that is not finite counts
    // as no number.
    for (const char* text : {"inf", "nan", "1e400", "1,000", " 1", ""}) {
        EXPECT_EQ(parse_decimal_text(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace zorvane::util
