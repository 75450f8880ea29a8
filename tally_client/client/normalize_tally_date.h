// TallyPrime's own date form, DD-Mon-YYYY, for the from and to dates of export requests.
// Dates arrive as YYYYMMDD or already in that form; anything else is refused before a
// request is built. Pure function; safe to call from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tally_client/client/tally_sdk_error.h"

namespace zorvane::tally_client {

// 20240401 becomes 01-Apr-2024; an 11-byte text with hyphens at positions 2 and 6 passes
// unchanged. Failures are Validation errors quoting the input.
[[nodiscard]] std::expected<std::string, TallySdkError> normalize_tally_date(std::string_view date);

}  // namespace zorvane::tally_client
