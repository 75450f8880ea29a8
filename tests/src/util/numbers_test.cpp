#include "src/util/numbers.h"

#include <clocale>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace zorvane::util {
namespace {

struct NumberCase {
    double value;
    std::string shortest;
    std::string two_decimals;
};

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
    EXPECT_EQ(format_integer(-9007199254740993LL), "-9007199254740993");
    EXPECT_EQ(format_unsigned(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

TEST(NumberFormatting, ShortestAndFixedForms) {
    expect_number_forms();
}

// GTK sets the process locale from the environment; a decimal comma must not leak into
// amounts written to TallyPrime or JSON.
TEST(NumberFormatting, UnchangedUnderADecimalCommaLocale) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is not installed";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    expect_number_forms();
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
}  // namespace zorvane::util
