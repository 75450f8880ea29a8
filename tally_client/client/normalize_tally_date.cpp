/*
 * Turns an eight-digit date into TallyPrime's form by slicing the text, with no calendar
 * arithmetic, and lets a text already shaped that way through.
 */
#include "tally_client/client/normalize_tally_date.h"

#include <algorithm>
#include <array>

namespace zorvane::tally_client {

std::expected<std::string, TallySdkError> normalize_tally_date(std::string_view date) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto is_digit = [](char byte) { return byte >= '0' && byte <= '9'; };

    // Proves that all eight bytes are digits, so the arithmetic on the month below stays within 0
    // to 99.
    if (date.size() == 8 && std::all_of(date.begin(), date.end(), is_digit)) {
        const int month = (date[4] - '0') * 10 + (date[5] - '0');
        // Also guards the index into kMonths: "20241301" has month 13 and is refused, while
        // "20240231" passes as 31-Feb-2024.
        if (month < 1 || month > 12) {
            return std::unexpected(
                TallySdkError::validation("Invalid voucher date `" + std::string(date) +
                                          "`. Month must be between 01 and 12."));
        }
        // The day is passed on as written; TallyPrime itself judges whether it exists.
        std::string result(date.substr(6, 2));
        result += '-';
        result += kMonths[static_cast<std::size_t>(month - 1)];
        result += '-';
        result += date.substr(0, 4);
        return result;
    }
    // Looks at the length and the two hyphens only; day, month name and year go on unread.
    if (date.size() == 11 && date[2] == '-' && date[6] == '-') {
        return std::string(date);
    }
    return std::unexpected(TallySdkError::validation("Invalid voucher date `" + std::string(date) +
                                                     "`. Expected YYYYMMDD or DD-MMM-YYYY."));
}

}  // namespace zorvane::tally_client
