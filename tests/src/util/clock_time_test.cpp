/*
 * Checks the text forms of times, the two clocks and the random ids. Local times use fixed
 * millisecond counts and a zone set for each case, so the results do not depend on where the tests
 * run. Clocks and ids have no fixed answer and are tested by their properties.
 */
#include "src/util/clock_time.h"

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "src/util/random_id.h"

namespace zorvane::util {
namespace {

// Sets TZ for the scope of one test and restores it afterwards.
class ScopedTimeZone {
  public:
    // The old value is copied before setenv, which may invalidate the pointer from getenv. tzset
    // makes the C library take up the new zone.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            previous_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (previous_.empty()) {
            ::unsetenv("TZ");
        } else {
            ::setenv("TZ", previous_.c_str(), 1);
        }
        ::tzset();
    }

  private:
    std::string previous_;
};

std::chrono::system_clock::time_point at_millis(std::int64_t millis) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(millis));
}

TEST(Rfc3339LocalMillis, WritesThreeDecimalsAndANumericOffset) {
    struct Case {
        const char* zone;
        std::int64_t millis;
        const char* expected;
    };
    // POSIX zone texts count west as positive, so "XYZ+3" is written as -03:00. One millisecond
    // before 1970 must round down to the previous second, with .999 left over.
    const Case cases[] = {
        {"UTC0", 0, "1970-01-01T00:00:00.000+00:00"},
        {"IST-5:30", 1765843200123, "2025-12-16T05:30:00.123+05:30"},
        {"XYZ+3", 1765843200999, "2025-12-15T21:00:00.999-03:00"},
        {"UTC0", -1, "1969-12-31T23:59:59.999+00:00"},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(rfc3339_local_millis(at_millis(c.millis)), c.expected) << c.zone;
    }
}

// The 999 milliseconds are cut off, not rounded up.
TEST(Rfc3339UtcSeconds, WholeSecondsWithZ) {
    EXPECT_EQ(rfc3339_utc_seconds(at_millis(1765843200999)), "2025-12-16T00:00:00Z");
}

TEST(Clocks, MonotonicNeverGoesBack) {
    const auto first = monotonic_ms();
    EXPECT_GE(monotonic_ms(), first);
    EXPECT_GT(wall_clock_ms(), 1700000000000);
}

TEST(Uuid, IsVersionFourLowerCaseAndDistinct) {
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    const auto first = new_uuid_v4();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_NE(first, new_uuid_v4());
}

}  // namespace
}  // namespace zorvane::util
