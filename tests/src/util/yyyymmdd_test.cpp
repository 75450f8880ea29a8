/*
 * Checks the validation of dates written as eight digits. An accepted value comes back trimmed; a
 * refused one gives an error message that names the field and quotes the value as it was passed
 * in, before trimming. Only the shape is checked, not whether the date exists.
 */
#include "src/util/yyyymmdd.h"

#include <string>

#include <gtest/gtest.h>

namespace zorvane::util {
namespace {

TEST(CheckYyyymmdd, AcceptsEightAsciiDigitsAfterTrimming) {
    struct Case {
        std::string value;
        std::string trimmed;
    };
    const Case accepted[] = {
        {"20240131", "20240131"},
        {" 20240131\n", "20240131"},
        {"\u00A020241399\u3000", "20241399"},  // no calendar check
    };
    for (const auto& [value, trimmed] : accepted) {
        // "20241399" passes with month 13 and day 99, so a caller that needs a real date must
        // check that itself.
        const auto result = check_yyyymmdd(value, "date");
        ASSERT_TRUE(result.has_value()) << value;
        EXPECT_EQ(*result, trimmed);
    }
}

TEST(CheckYyyymmdd, RefusesAnythingElseQuotingTheRawValue) {
    struct Case {
        std::string value;
        std::string field;
        std::string message;
    };
    // The full-width digits are eight characters but not ASCII, so they are refused. Outer blanks
    // stay in the message: " 2024013a " leaves two spaces after the colon.
    const Case refused[] = {
        {"2024-01-31", "date", "date must be YYYYMMDD, got: 2024-01-31"},
        {"2024013", "from", "from must be YYYYMMDD, got: 2024013"},
        {"202401311", "to", "to must be YYYYMMDD, got: 202401311"},
        {"\uFF12\uFF10\uFF12\uFF14\uFF10\uFF11\uFF13\uFF11", "referenceDate",
         "referenceDate must be YYYYMMDD, got: \uFF12\uFF10\uFF12\uFF14\uFF10\uFF11\uFF13\uFF11"},
        {"  \t ", "gst.applicableFrom", "gst.applicableFrom must be YYYYMMDD, got:   \t "},
        {"", "date", "date must be YYYYMMDD, got: "},
        {" 2024013a ", "date", "date must be YYYYMMDD, got:  2024013a "},
    };
    for (const auto& [value, field, message] : refused) {
        const auto result = check_yyyymmdd(value, field);
        // Must stop the test here, since error() may only be read when there is no value.
        ASSERT_FALSE(result.has_value()) << value;
        EXPECT_EQ(result.error(), message);
    }
}

}  // namespace
}  // namespace zorvane::util
