// The texts the gateway records about a call: what TallyPrime's answer says went wrong,
// what kind of request it was, and the error of a failed call, each bounded so a log line
// stays readable. The tag reader here is deliberately literal (exact "<TAG>", no
// attributes, entities left as they stand): it reports what went over the wire.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tally_client/client/tally_sdk_error.h"

namespace zorvane::tally {

inline constexpr std::size_t answer_error_limit_bytes = 500;
inline constexpr std::size_t failed_call_error_limit_bytes = 2000;
inline constexpr std::size_t request_kind_piece_limit_bytes = 120;

// The trimmed text between the first "<tag>" and the "</tag>" after it; none when either
// is missing or the text is blank.
[[nodiscard]] std::optional<std::string> xml_tag_text(std::string_view text, std::string_view tag);

// The answer's first LINEERROR (cut to 500 bytes), else "Tally answered with STATUS 0."
// when its STATUS is 0, else none.
[[nodiscard]] std::optional<std::string> tally_answer_error(std::string_view answer);

// The TALLYREQUEST, TYPE, ID and REPORTNAME texts of the request joined by spaces, each
// only when at most 120 bytes, and for an Import Data request its distinct ACTION attribute
// values in order ("Import Data Vouchers Alter"); none when none qualifies.
[[nodiscard]] std::optional<std::string> request_kind_of(std::string_view request);

// The error's display text cut to 2000 bytes.
[[nodiscard]] std::string error_text_for_log(const tally_client::TallySdkError& error);

}  // namespace zorvane::tally
