// Value parsers of TallyPrime answer texts: import counters, small integers, Yes/No flags
// and decimal amounts. Each answers nothing (or 0 for counters) when the text is not of
// its form; none reports an error. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvane::tally_client {

// Trimmed text of an optional sign and ASCII digits that fits 64 bits; anything else is 0.
[[nodiscard]] std::int64_t parse_counter(std::string_view text);

// Trimmed text of an optional sign and ASCII digits that fits 32 bits; else nothing.
[[nodiscard]] std::optional<std::int32_t> parse_small_int(std::string_view text);

// "Yes", "yes", "YES" give true; "No", "no", "NO" give false (after trimming); else nothing.
[[nodiscard]] std::optional<bool> parse_yes_no(std::string_view text);

// The whole text (untrimmed) as a decimal number: optional sign, digits with an optional
// point (a digit on at least one side), optional exponent. Infinity, not-a-number and
// numbers beyond the range of a double are refused: such a value must never become an
// amount.
[[nodiscard]] std::optional<double> parse_decimal_text(std::string_view text);

// Whether the whole text is written as such a decimal number, whatever its magnitude.
[[nodiscard]] bool is_decimal_number_text(std::string_view text);

// A report amount: the trimmed text read by parse_decimal_text; blank gives nothing.
[[nodiscard]] std::optional<double> parse_amount(std::string_view text);

}  // namespace zorvane::tally_client
