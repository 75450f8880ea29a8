#include "src/util/numbers.h"

#include <array>
#include <charconv>

namespace zorvane::util {
namespace {

template <typename... Args>
std::string to_chars_string(Args... args) {
    // 24 digits of precision and an exponent fit easily; fixed notation of a huge value needs
    // up to 309 integer digits plus the decimals.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), args...);
    if (result.ec != std::errc{}) {
        return {};
    }
    return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string format_shortest(double value) {
    return to_chars_string(value);
}

std::string format_fixed(double value, int decimals) {
    return to_chars_string(value, std::chars_format::fixed, decimals);
}

std::string format_integer(std::int64_t value) {
    return to_chars_string(value);
}

std::string format_unsigned(std::uint64_t value) {
    return to_chars_string(value);
}

}  // namespace zorvane::util
