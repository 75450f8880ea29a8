// Reading TallyPrime's AMOUNT texts: a plain signed decimal ("-1500.00"), or a foreign
// amount with its rate and base amount ("-$ 100.00 @ ₹ 82.50/$ = -₹ 8250.00"). The two
// patterns are compiled once per process (UTF and Unicode properties, a match limit so that
// a hostile text cannot make matching run away) and shared read-only by every thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tally_client/client/tally_voucher.h"

namespace zorvane::tally_client {

struct TallyAmount {
    double value = 0.0;  // in the base currency, signed as written
    // Present only for a foreign-currency text; both currency names absent.
    std::optional<TallyForexDetail> detail;

    friend bool operator==(const TallyAmount&, const TallyAmount&) = default;
};

// The amount of an AMOUNT text, or nothing when the text is not an amount. Never fails.
// A foreign-currency text whose foreign side or rate the patterns do not recognise still
// gives its base amount, without a detail, when the base side can be read: the amount of
// the entry is known even when its breakdown is not.
[[nodiscard]] std::optional<TallyAmount> parse_amount_text(std::string_view text);

// One trimmed side of a foreign-currency text: its signed value and the currency written
// before (or else after) the number.
[[nodiscard]] std::optional<std::pair<double, std::optional<std::string>>> parse_currency_amount(
    std::string_view side);

// The ASCII digits and points of the text, in order.
[[nodiscard]] std::string keep_number_chars(std::string_view text);

// The first of the two that is present and not empty.
[[nodiscard]] std::optional<std::string> first_non_empty_text(
    const std::optional<std::string>& first, const std::optional<std::string>& second);

}  // namespace zorvane::tally_client
