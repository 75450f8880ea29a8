// TallyCurrency: one currency of the currency collection (CustomCurrencyCollection), and
// the rule by which a text names a currency. Plain values; pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::tally_client {

struct TallyCurrency {
    std::string name;  // never empty
    std::optional<std::string> original_name;
    std::optional<std::string> mailing_name;
    std::optional<std::string> expanded_symbol;
    std::optional<std::string> decimal_symbol;
    std::optional<std::int32_t> decimal_places;
    std::optional<std::int32_t> decimal_places_for_printing;
    std::optional<bool> is_suffix;
    std::optional<bool> has_space;
    std::optional<bool> in_millions;
    std::optional<std::string> guid;

    friend bool operator==(const TallyCurrency&, const TallyCurrency&) = default;
};

// The CURRENCY elements with a name, in document order, at most one record per name (see
// add_currency). A fault in the XML ends the reading with the currencies completed before
// it. Never fails.
[[nodiscard]] std::vector<TallyCurrency> read_currencies(std::string_view answer);

// Adds a currency to the list, or, when one of the same name (byte for byte) is there,
// keeps the richer of the two at the first one's place; on equal richness the earlier stays.
void add_currency(std::vector<TallyCurrency>& currencies, TallyCurrency currency);

// Whether the text equals the currency's name, or its original name, with ASCII letters
// compared without regard to case and every other byte exactly. The text is not trimmed.
[[nodiscard]] bool currency_matches(const TallyCurrency& currency, std::string_view text);

}  // namespace zorvane::tally_client
