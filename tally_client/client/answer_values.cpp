/*
 * Reads numbers and flags out of answer texts, with no word on why a text was turned down. Texts
 * are trimmed first; the integer parsers then share parse_signed and differ in width and in what a
 * failure becomes: 0 for a counter, nothing for a small integer.
 */
#include "tally_client/client/answer_values.h"

#include <charconv>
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
    // std::from_chars accepts a minus but no plus, so the plus is taken off here; "+-5" would then
    // pass as -5 and is refused.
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
    // Both tests are needed: "99999999999" overflows 32 bits and sets the error, while "12a"
    // parses as 12 but stops before the end.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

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

std::optional<double> parse_amount(std::string_view text) {
    const std::string_view trimmed = util::trim_unicode_whitespace(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return parse_decimal_text(trimmed);
}

}  // namespace zorvane::tally_client
