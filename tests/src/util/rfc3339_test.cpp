/*
 * Checks that RFC 3339 texts are read as instants and written back in one canonical form, UTC with
 * three fraction digits. Each table entry goes through the parser and, if accepted, through the
 * writer. A second test pins how that form sorts as plain text.
 */
#include "src/util/rfc3339.h"

#include <string>

#include <gtest/gtest.h>

namespace zorvane::util {
namespace {

// Each text with the canonical UTC form it reads as, or "" when it is refused.
TEST(Rfc3339, ReadsInstantsAndWritesThemInUtc) {
    struct Case {
        const char* text;
        const char* utc;
    };
    // An offset is subtracted to reach UTC: 15:00 at +05:30 is 09:30, and 00:30 on 1 January at
    // +01:00 falls in the previous year. The last two are well formed but refused, because in UTC
    // they would leave the years 0000 to 9999. Second 60 is refused as well.
    const Case cases[] = {
        {"2026-12-16T09:30:00.250Z", "2026-12-16T09:30:00.250Z"},
        {"2026-12-16T09:30:00Z", "2026-12-16T09:30:00.000Z"},
        {"2026-12-16T15:00:00+05:30", "2026-12-16T09:30:00.000Z"},
        {"2026-12-16T01:00:00.5-08:00", "2026-12-16T09:00:00.500Z"},
        {"2026-12-31t23:30:00.123456z", "2026-12-31T23:30:00.123Z"},
        {"2027-01-01T00:30:00+01:00", "2026-12-31T23:30:00.000Z"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z"},
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00.000Z"},
        {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
        {"1969-12-31T23:59:59.001Z", "1969-12-31T23:59:59.001Z"},
        {"", ""},
        {"tomorrow", ""},
        {"2026-12-16", ""},
        {"2026-12-16T09:30:00", ""},
        {"2026-12-16 09:30:00Z", ""},
        {"2026-02-29T09:30:00Z", ""},
        {"2026-13-01T09:30:00Z", ""},
        {"2026-12-16T24:00:00Z", ""},
        {"2026-12-16T09:60:00Z", ""},
        {"2026-12-16T09:30:60Z", ""},
        {"2026-12-16T09:30:00.Z", ""},
        {"2026-12-16T09:30:00+0530", ""},
        {"2026-12-16T09:30:00+24:00", ""},
        {" 2026-12-16T09:30:00Z", ""},
        {"2026-12-16T09:30:00Zx", ""},
        {"+2026-12-16T09:30:00Z", ""},
        {"2026-1-16T09:30:00Z", ""},
        {"0000-01-01T00:00:00+00:01", ""},
        {"9999-12-31T23:59:59-00:01", ""},
    };
    for (const auto& item : cases) {
        const auto when = parse_rfc3339(item.text);
        EXPECT_EQ(when ? rfc3339_utc_millis(*when) : "", item.utc) << item.text;
    }
}

// Stored snooze times are compared with whole-second timestamps as text.
TEST(Rfc3339, CanonicalFormSortsAgainstWholeSeconds) {
    // At the first difference '.' sorts before 'Z', so a fraction places a time below its own
    // whole second, although it is later. In the next pair the seconds digit decides before the
    // fraction is reached.
    EXPECT_LT(std::string("2026-12-16T09:30:00.999Z"), std::string("2026-12-16T09:30:00Z"));
    EXPECT_GT(std::string("2026-12-16T09:30:01.000Z"), std::string("2026-12-16T09:30:00Z"));
}

}  // namespace
}  // namespace zorvane::util
