// Number text for JSON, XML and CSV. Everything here uses std::to_chars, so the
// process locale (GTK sets it from the environment) never changes a decimal point.
#pragma once

#include <cstdint>
#include <string>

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

[[nodiscard]] std::string format_integer(std::int64_t value);
[[nodiscard]] std::string format_unsigned(std::uint64_t value);

}  // namespace zorvane::util
