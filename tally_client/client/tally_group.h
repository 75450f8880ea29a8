// TallyGroup and TallyLedger, the masters of the Group and Ledger collection answers: a
// name and the parent group. Plain values; the readers keep nothing between calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::tally_client {

struct TallyGroup {
    std::string name;  // never empty
    std::optional<std::string> parent;

    friend bool operator==(const TallyGroup&, const TallyGroup&) = default;
};

struct TallyLedger {
    std::string name;  // never empty
    std::optional<std::string> parent;

    friend bool operator==(const TallyLedger&, const TallyLedger&) = default;
};

// The GROUP (or LEDGER) elements with a usable NAME attribute, in document order, each with
// the text of its last PARENT child ("&#4; Primary", TallyPrime's mark for none, is none). A
// record whose end tag never comes is lost; a fault in the XML ends the reading with the
// records completed before it. Never fails.
[[nodiscard]] std::vector<TallyGroup> read_groups(std::string_view answer);
[[nodiscard]] std::vector<TallyLedger> read_ledgers(std::string_view answer);

}  // namespace zorvane::tally_client
