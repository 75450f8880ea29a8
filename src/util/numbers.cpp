/*
 * Reads numbers from text and writes them with std::from_chars and std::to_chars, which ignore the
 * locale. The readers check the whole text first, because std::from_chars stops quietly at the
 * first character it cannot use; the helpers behind them rely on that check and index the text
 * without testing for empty input. The writers share one buffer-based helper.
 */
#include "src/util/numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "src/util/text.h"

namespace zorvane::util {
namespace {

// A text that does not fit the buffer comes back empty. The largest double in fixed notation takes
// 309 digits, a sign and a point, which leaves room for 89 decimals.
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

bool is_digit(char byte) {
    return byte >= '0' && byte <= '9';
}

std::size_t skip_digits(std::string_view text, std::size_t index) {
    while (index < text.size() && is_digit(text[index])) {
        ++index;
    }
    return index;
}

// Whether a decimal number text (already checked) that std::from_chars found out of range is
// too large rather than too small: its leading significant digit stands at or above the
// units place. The exponent is read with saturation, so "1e99999999999999999999" counts too.
bool is_too_large(std::string_view text) {
    std::size_t index = text.front() == '+' || text.front() == '-' ? 1 : 0;
    const std::size_t integer_end = skip_digits(text, index);
    std::int64_t leading_power = 0;
    bool found = false;
    for (std::size_t at = index; at < integer_end; ++at) {
        if (text[at] != '0') {
            // Power of ten of the first nonzero digit: in "123" it is 3 - 0 - 1 = 2.
            leading_power = static_cast<std::int64_t>(integer_end - at) - 1;
            found = true;
            break;
        }
    }
    index = integer_end;
    if (index < text.size() && text[index] == '.') {
        const std::size_t fraction_end = skip_digits(text, index + 1);
        for (std::size_t at = index + 1; !found && at < fraction_end; ++at) {
            if (text[at] != '0') {
                // Counted from the point: the 1 in "0.001" stands three places after it, so -3.
                // With "e400" the sum is 397, too large; "123e-400" gives -398, too small.
                leading_power = -static_cast<std::int64_t>(at - index);
                found = true;
            }
        }
        index = fraction_end;
    }
    if (!found) {
        return false;
    }
    std::int64_t exponent = 0;
    if (index < text.size()) {  // an exponent: e, optional sign, digits
        ++index;
        const bool negative = text[index] == '-';
        if (text[index] == '+' || text[index] == '-') {
            ++index;
        }
        // Stops the reading long before the multiplication could overflow, yet far beyond any
        // exponent a double can hold.
        constexpr std::int64_t cap = std::int64_t{1} << 40;
        for (; index < text.size() && exponent < cap; ++index) {
            exponent = exponent * 10 + (text[index] - '0');
        }
        exponent = negative ? -exponent : exponent;
    }
    // Zero is a coarse limit, but enough: numbers out of range lie hundreds of powers of ten to
    // either side of it.
    return leading_power + exponent >= 0;
}

std::optional<double> non_finite_word(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    if (ascii_iequals(text, "inf") || ascii_iequals(text, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    if (ascii_iequals(text, "nan")) {
        return negative ? -std::numeric_limits<double>::quiet_NaN()
                        : std::numeric_limits<double>::quiet_NaN();
    }
    return std::nullopt;
}

// Reads a checked decimal number text; out of range gives the error and leaves `value`.
std::errc read_checked_decimal(std::string_view text, double& value) {
    if (text.front() == '+') {
        text.remove_prefix(1);  // std::from_chars takes no plus sign
    }
    return std::from_chars(text.data(), text.data() + text.size(), value).ec;
}

}  // namespace

// Accepts an optional sign, digits with at most one point, and an optional exponent. One digit on
// either side of the point is enough, so "5." and ".5" pass, while ".", "+" and "1e" do not. Words
// such as "inf" fail here, though std::from_chars would take them.
bool is_decimal_number_text(std::string_view text) {
    std::size_t index = 0;
    if (index < text.size() && (text[index] == '+' || text[index] == '-')) {
        ++index;
    }
    const std::size_t integer_end = skip_digits(text, index);
    std::size_t digits = integer_end - index;
    index = integer_end;
    if (index < text.size() && text[index] == '.') {
        const std::size_t fraction_end = skip_digits(text, index + 1);
        // Less one for the point itself.
        digits += fraction_end - index - 1;
        index = fraction_end;
    }
    if (digits == 0) {
        return false;
    }
    if (index < text.size() && (text[index] == 'e' || text[index] == 'E')) {
        ++index;
        if (index < text.size() && (text[index] == '+' || text[index] == '-')) {
            ++index;
        }
        const std::size_t exponent_end = skip_digits(text, index);
        if (exponent_end == index) {
            return false;
        }
        index = exponent_end;
    }
    return index == text.size();
}

// One leading plus is allowed, a minus is not. Without the digit check "12a" would read as 12. A
// value past 64 bits, from 18446744073709551616 on, gives nothing rather than wrapping.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{}) {
        return std::nullopt;
    }
    return value;
}

// Finite numbers only: "1e400" and "inf" give nothing, where parse_float_text gives infinity for
// both.
std::optional<double> parse_decimal_text(std::string_view text) {
    if (!is_decimal_number_text(text)) {
        return std::nullopt;
    }
    double value = 0;
    if (read_checked_decimal(text, value) != std::errc{} || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parse_float_text(std::string_view text) {
    if (!is_decimal_number_text(text)) {
        return non_finite_word(text);
    }
    double value = 0;
    // Out of range leaves `value` at 0, so the result is chosen here, keeping the sign: "-1e400"
    // becomes minus infinity and "-1e-400" minus zero.
    if (read_checked_decimal(text, value) == std::errc::result_out_of_range) {
        const double magnitude =
            is_too_large(text) ? std::numeric_limits<double>::infinity() : 0.0;
        value = text.front() == '-' ? -magnitude : magnitude;
    }
    return value;
}

// Gives the fewest digits that read back as the same double, in fixed or exponent form, whichever
// is shorter: 0.1 stays "0.1", 1e21 becomes "1e+21".
std::string format_shortest(double value) {
    return to_chars_string(value);
}

// Rounds the stored binary value, not the decimal one typed: 2.675 is held slightly below that, so
// two decimals give "2.67".
std::string format_fixed(double value, int decimals) {
    return to_chars_string(value, std::chars_format::fixed, decimals);
}

std::string format_amount_two_decimals(double value) {
    std::string written = format_fixed(value, 2);
    // A small negative such as -0.004 rounds to "-0.00"; the sign goes, while "-0.01" keeps it.
    if (written == "-0.00") {
        written.erase(0, 1);
    }
    return written;
}

std::string format_integer(std::int64_t value) {
    return to_chars_string(value);
}

std::string format_unsigned(std::uint64_t value) {
    return to_chars_string(value);
}

}  // namespace zorvane::util
