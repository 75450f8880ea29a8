/*
 * Reads the system's clocks as milliseconds and writes time points as fixed-width text, local with
 * an offset or UTC. The text functions break the time down into a std::tm of their own through the
 * reentrant library calls, so no result sits in a shared buffer.
 */
#include "src/util/clock_time.h"

#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

namespace zorvane::util {

// Can jump when the system's clock is set, so measure durations with monotonic_ms.
std::int64_t wall_clock_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

std::int64_t monotonic_ms() {
    const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count();
}

std::string rfc3339_local_millis(std::chrono::system_clock::time_point when) {
    const auto millis_total =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    auto seconds = static_cast<std::time_t>(millis_total / 1000);
    auto millis = millis_total % 1000;
    // Division rounds toward zero, so times before 1970 need a borrowed second: -1500 ms splits
    // into -1 and -500, corrected to -2 and 500.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    std::tm local{};
    localtime_r(&seconds, &local);
    const long offset_minutes = local.tm_gmtoff / 60;
    // Taken before dividing into hours and minutes: an offset of -30 minutes has 0 hours, which
    // would lose the sign.
    const char sign = offset_minutes < 0 ? '-' : '+';
    const long magnitude = std::labs(offset_minutes);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}{}{:02}:{:02}",
                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec, millis, sign, magnitude / 60, magnitude % 60);
}

std::string now_rfc3339_local_millis() {
    return rfc3339_local_millis(std::chrono::system_clock::now());
}

std::string rfc3339_utc_seconds(std::chrono::system_clock::time_point when) {
    const auto seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                       utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

}  // namespace zorvane::util
