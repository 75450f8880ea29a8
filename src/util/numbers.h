// Number text for JSON, XML and CSV. Everything here uses std::to_chars, so the
// process locale (GTK sets it from the environment) never changes a decimal point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::util {

// The shortest text that reads back to the same double ("0.1", "1e+20", "-0").
[[nodiscard]] std::string format_shortest(double value);

// Fixed notation with exactly `decimals` digits after the point ("1234567.89" for 2).
// The value is rounded from its exact binary expansion.
[[nodiscard]] std::string format_fixed(double value, int decimals);

// Two decimals: the common form of amounts in messages and files.
[[nodiscard]] inline std::string format_two_decimals(double value) {
    return format_fixed(value, 2);
}

// Two decimals for an amount written back to TallyPrime: a value that rounds to zero is
// "0.00" whatever its sign, never "-0.00".
[[nodiscard]] std::string format_amount_two_decimals(double value);

[[nodiscard]] std::string format_integer(std::int64_t value);
[[nodiscard]] std::string format_unsigned(std::uint64_t value);

// Whether the whole text (untrimmed) is a decimal number: optional sign, ASCII digits with an
// optional point (a digit on at least one side), optional exponent. No thousands separators,
// brackets, currency signs or white space.
[[nodiscard]] bool is_decimal_number_text(std::string_view text);

// The whole text (untrimmed) read as an unsigned decimal number: one optional leading "+",
// then ASCII digits only (leading zeros allowed), within 64 bits. Anything else gives nothing.
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

// The whole text (untrimmed) read as such a decimal number. Infinity, not-a-number and
// numbers beyond the range of a double are refused: such a value must never become an
// amount.
[[nodiscard]] std::optional<double> parse_decimal_text(std::string_view text);

// The whole text (untrimmed) read as a floating-point number the way a file of figures is
// read back: a decimal number as above, or the words "inf", "infinity" and "nan" in any
// letter case with an optional sign. Magnitudes past the largest double read as infinity,
// magnitudes below the smallest as zero (with their sign). Anything else gives nothing.
[[nodiscard]] std::optional<double> parse_float_text(std::string_view text);

}  // namespace zorvane::util
