// Reading the clocks and writing times as text. Tests that need control over time use
// the injectable clock of the platform layer; these read the real clocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zorvane::util {

// Milliseconds since the Unix epoch, from the wall clock.
[[nodiscard]] std::int64_t wall_clock_ms();

// Milliseconds from an arbitrary fixed point, never going backwards.
[[nodiscard]] std::int64_t monotonic_ms();

// Local time as RFC 3339 with exactly three decimals and a numeric offset, never "Z":
// 2026-12-16T09:30:05.123+05:30.
[[nodiscard]] std::string rfc3339_local_millis(std::chrono::system_clock::time_point when);

[[nodiscard]] std::string now_rfc3339_local_millis();

// UTC time with whole seconds: 2026-12-16T04:00:05Z.
[[nodiscard]] std::string rfc3339_utc_seconds(std::chrono::system_clock::time_point when);

}  // namespace zorvane::util
