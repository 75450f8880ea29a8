// Value parsers of TallyPrime answer texts: import counters, small integers, Yes/No flags
// and decimal amounts. Each answers nothing (or 0 for counters) when the text is not of
// its form; none reports an error. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "src/util/numbers.h"

namespace zorvane::tally_client {

// Trimmed text of an optional sign and ASCII digits that fits 64 bits; anything else is 0.
[[nodiscard]] std::int64_t parse_counter(std::string_view text);

// Trimmed text of an optional sign and ASCII digits that fits 32 bits; else nothing.
[[nodiscard]] std::optional<std::int32_t> parse_small_int(std::string_view text);

// "Yes", "yes", "YES" give true; "No", "no", "NO" give false (after trimming); else nothing.
[[nodiscard]] std::optional<bool> parse_yes_no(std::string_view text);

// The decimal number texts of answers are those of every other file the program reads:
// optional sign, digits with an optional point, optional exponent; only finite values.
using util::is_decimal_number_text;
using util::parse_decimal_text;

// A report amount: the trimmed text read by parse_decimal_text; blank gives nothing.
[[nodiscard]] std::optional<double> parse_amount(std::string_view text);

}  // namespace zorvane::tally_client
