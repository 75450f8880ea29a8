/*
 * Converts between RFC 3339 text and UTC instants in milliseconds. Parsing reads the date and time
 * at fixed positions, then moves a cursor over the optional fraction and the zone, and accepts the
 * text only if the cursor ends exactly at its end. The parser's limit on the UTC year keeps its
 * results within the four-digit years that the writer's text order depends on.
 */
#include "src/util/rfc3339.h"

#include <cstddef>

#include <fmt/format.h>

namespace zorvane::util {
namespace {

// Reads `count` ASCII digits at `position` as a number; none when any is not a digit.
std::optional<int> digits(std::string_view text, std::size_t position, std::size_t count) {
    // Text that is too short ends here, so callers can ask for fixed positions without checking
    // the length first.
    if (position + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t index = position; index < position + count; ++index) {
        const char character = text[index];
        if (character < '0' || character > '9') {
            return std::nullopt;
        }
        value = value * 10 + (character - '0');
    }
    return value;
}

bool is_char_at(std::string_view text, std::size_t position, char wanted) {
    return position < text.size() && text[position] == wanted;
}

}  // namespace

std::optional<UtcMillis> parse_rfc3339(std::string_view text) {
    using namespace std::chrono;
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    // The numbers are read before the separators are checked, but nothing is used until both have
    // passed.
    if (!year || !month || !day || !hour || !minute || !second || !is_char_at(text, 4, '-') ||
        !is_char_at(text, 7, '-') || !(is_char_at(text, 10, 'T') || is_char_at(text, 10, 't')) ||
        !is_char_at(text, 13, ':') || !is_char_at(text, 16, ':')) {
        return std::nullopt;
    }
    const year_month_day date{std::chrono::year(*year), std::chrono::month(*month),
                              std::chrono::day(*day)};
    // ok() knows month lengths and leap years, so 2023-02-29 is refused and 2024-02-29 passes.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }

    // "YYYY-MM-DDTHH:MM:SS" takes 19 characters, so the fraction or the zone starts here.
    std::size_t position = 19;
    int millis = 0;
    if (is_char_at(text, position, '.')) {
        ++position;
        const std::size_t first_digit = position;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            // Only the first three digits count, which also keeps millis from overflowing on a
            // long fraction: ".123456" gives 123.
            if (position - first_digit < 3) {
                millis = millis * 10 + (text[position] - '0');
            }
            ++position;
        }
        const std::size_t count = position - first_digit;
        if (count == 0) {
            return std::nullopt;
        }
        // Short fractions are scaled up to milliseconds: ".2" gives 2, then 20, then 200.
        for (std::size_t padding = count; padding < 3; ++padding) {
            millis *= 10;
        }
    }

    minutes offset{0};
    if (is_char_at(text, position, 'Z') || is_char_at(text, position, 'z')) {
        ++position;
    } else if (is_char_at(text, position, '+') || is_char_at(text, position, '-')) {
        const bool behind = text[position] == '-';
        const auto offset_hour = digits(text, position + 1, 2);
        const auto offset_minute = digits(text, position + 4, 2);
        if (!offset_hour || !offset_minute || !is_char_at(text, position + 3, ':') ||
            *offset_hour > 23 || *offset_minute > 59) {
            return std::nullopt;
        }
        offset = hours(*offset_hour) + minutes(*offset_minute);
        if (behind) {
            offset = -offset;
        }
        // The sign and "HH:MM" are six characters.
        position += 6;
    } else {
        // A time without a zone names no definite instant, so it is refused.
        return std::nullopt;
    }
    // Anything after the zone, even a space, refuses the text.
    if (position != text.size()) {
        return std::nullopt;
    }

    // Local time minus its offset is UTC.
    const UtcMillis when = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second) +
                           milliseconds(millis) - offset;
    // The offset can push the instant over a year boundary: 0000-01-01T00:00:00+01:00 falls in
    // year -1 and is refused, though its written year is valid.
    const auto utc_year = year_month_day(floor<days>(when)).year();
    if (utc_year < std::chrono::year(0) || utc_year > std::chrono::year(9999)) {
        return std::nullopt;
    }
    return when;
}

std::string rfc3339_utc_millis(UtcMillis when) {
    using namespace std::chrono;
    // floor rounds towards the past, so the time of day is never negative: one millisecond before
    // 1970 gives 1969-12-31 and 23:59:59.999.
    const auto day_start = floor<days>(when);
    const year_month_day date(day_start);
    const hh_mm_ss time(when - day_start);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       time.hours().count(), time.minutes().count(), time.seconds().count(),
                       time.subseconds().count());
}

}  // namespace zorvane::util
