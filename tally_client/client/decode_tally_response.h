// Turning the bytes of a TallyPrime answer into text. TallyPrime answers in UTF-16 with or
// without a byte-order mark, in either byte order, or in UTF-8; the form is sniffed from
// the first bytes in a fixed order, and anything that is not valid text is refused rather
// than repaired, so a damaged answer never reaches the readers looking like a good one.
// Pure function; safe to call from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tally_client/client/tally_sdk_error.h"

namespace zorvane::tally_client {

// The answer's text, or an Unexpected error naming why the bytes are not text.
[[nodiscard]] std::expected<std::string, TallySdkError> decode_tally_response(
    std::string_view body);

}  // namespace zorvane::tally_client
