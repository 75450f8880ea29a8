#include "tally_client/client/answer_values.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "src/util/text.h"

namespace zorvane::tally_client {
namespace {

bool is_digit(char byte) {
    return byte >= '0' && byte <= '9';
}

// Signed integer of an optional "+" or "-" and one or more ASCII digits, nothing else.
template <typename Integer>
std::optional<Integer> parse_signed(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    const std::size_t digits_begin = !text.empty() && text.front() == '-' ? 1 : 0;
    if (digits_begin >= text.size() || !is_digit(text[digits_begin])) {
        return std::nullopt;
    }
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::size_t skip_digits(std::string_view text, std::size_t index) {
    while (index < text.size() && is_digit(text[index])) {
        ++index;
    }
    return index;
}

}  // namespace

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

std::int64_t parse_counter(std::string_view text) {
    return parse_signed<std::int64_t>(util::trim_unicode_whitespace(text)).value_or(0);
}

std::optional<std::int32_t> parse_small_int(std::string_view text) {
    return parse_signed<std::int32_t>(util::trim_unicode_whitespace(text));
}

std::optional<bool> parse_yes_no(std::string_view text) {
    const std::string_view trimmed = util::trim_unicode_whitespace(text);
    if (trimmed == "Yes" || trimmed == "yes" || trimmed == "YES") {
        return true;
    }
    if (trimmed == "No" || trimmed == "no" || trimmed == "NO") {
        return false;
    }
    return std::nullopt;
}

std::optional<double> parse_decimal_text(std::string_view text) {
    if (!is_decimal_number_text(text)) {
        return std::nullopt;
    }
    if (text.front() == '+') {
        text.remove_prefix(1);  // std::from_chars takes no plus sign
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parse_amount(std::string_view text) {
    const std::string_view trimmed = util::trim_unicode_whitespace(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return parse_decimal_text(trimmed);
}

}  // namespace zorvane::tally_client
