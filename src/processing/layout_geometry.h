// Float helpers of the layout converter. Geometry stays in 32-bit floats so positions
// compare the same way whatever the caller's platform; NaN fails every comparison it takes
// part in, and the maxima and minima below skip it so one broken coordinate cannot poison a
// whole line or column.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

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

// Sorts by an integer key, keeping equal keys in their earlier order. Each value is sorted
// with its position as the tie-break, so the order is fully determined without
// std::stable_sort (whose temporary buffer clang 19 rejects as deprecated in C++23).
template <typename Value, typename KeyOf>
void stable_sort_by_key(std::vector<Value>& values, KeyOf key_of) {
    using Key = decltype(key_of(values.front()));
    std::vector<std::pair<Key, std::size_t>> keyed;
    keyed.reserve(values.size());
    for (std::size_t index = 0; index < values.size(); ++index) {
        keyed.emplace_back(key_of(values[index]), index);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<Value> sorted;
    sorted.reserve(values.size());
    for (const auto& [key, index] : keyed) {
        sorted.push_back(std::move(values[index]));
    }
    values = std::move(sorted);
}

}  // namespace zorvane::processing
