// Reading the answer to the SDKListOfCompanies collection: the name of the first company
// TallyPrime lists, which the client takes as the current company when none is set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorvane::tally_client {

// The first usable company name in document order: a COMPANY tag's NAME attribute, or the
// text of a NAME element inside a COMPANY element. Nothing when there is none, or when the
// XML breaks before one is found. Never fails.
[[nodiscard]] std::optional<std::string> read_company_list(std::string_view answer);

}  // namespace zorvane::tally_client
