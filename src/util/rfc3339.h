// Reading RFC 3339 date-times from outside ("2026-12-16T15:00:00.250+05:30") and writing
// instants back in one canonical UTC form, so that stored times compare correctly as text.
// Pure functions; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::util {

using UtcMillis = std::chrono::sys_time<std::chrono::milliseconds>;

// The instant an RFC 3339 date-time names: "YYYY-MM-DD", "T" (or "t"), "HH:MM:SS", an
// optional fraction of one or more digits, then "Z" (or "z") or an offset "+HH:MM" /
// "-HH:MM". Digits beyond the millisecond are dropped. None for any other text, for a
// date or time that does not exist (February 30th, 24:00, a leap second), and for an
// instant outside the years 0000 to 9999 in UTC.
[[nodiscard]] std::optional<UtcMillis> parse_rfc3339(std::string_view text);

// "2026-12-16T09:30:00.250Z": UTC, always three decimals. Texts of this form sort in time
// order, also against the whole-second form "2026-12-16T09:30:00Z" (a time within that
// second sorts before it).
[[nodiscard]] std::string rfc3339_utc_millis(UtcMillis when);

}  // namespace zorvane::util
