// Float helpers of the layout converter. Geometry stays in 32-bit floats so positions
// compare the same way whatever the caller's platform; NaN fails every comparison it takes
// part in, and the maxima and minima below skip it so one broken coordinate cannot poison a
// whole line or column.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace zorvane::processing {

// A key whose unsigned order is the IEEE 754 total order of floats:
// -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN. Sorting by it never breaks the strict
// weak ordering that the standard sorts require, whatever the coordinates are.
[[nodiscard]] inline std::uint32_t float_order_key(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// The larger of two values; an operand that is NaN is ignored (NaN only when both are).
[[nodiscard]] inline float max_skipping_nan(float left, float right) {
    if (std::isnan(left)) {
        return right;
    }
    if (std::isnan(right)) {
        return left;
    }
    return left < right ? right : left;
}

// The smaller of two values; an operand that is NaN is ignored (NaN only when both are).
[[nodiscard]] inline float min_skipping_nan(float left, float right) {
    if (std::isnan(left)) {
        return right;
    }
    if (std::isnan(right)) {
        return left;
    }
    return right < left ? right : left;
}

}  // namespace zorvane::processing
