// Whether TallyPrime served an export or refused it. TallyPrime refuses in forms that carry
// no data: a bare <RESPONSE> ("Unknown Request, cannot be processed", no STATUS at all), and
// an envelope with STATUS 0 and a LINEERROR, which for a company that is not loaded says
// "Could not set 'SVCurrentCompany' to 'NAME'". Read as records, either looks like empty
// books, so every export answer is judged here before it is read: it is accepted only as an
// <ENVELOPE> (collections, objects and reports all answer one) whose HEADER does not say
// STATUS 0 and which holds no LINEERROR anywhere. An envelope with no objects is an empty
// company, not a refusal.
//
// Pure functions; any thread. The LINEERROR search is one pass of a substring search and the
// structure is read from the head of the answer only, so large voucher exports cost little.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tally_client/client/tally_sdk_error.h"

namespace zorvane::tally_client {

// The error of an export TallyPrime refused (kind Refused), carrying TallyPrime's words;
// nothing when the answer is an envelope that serves the request. The company refusal reads
// "The company "NAME" is not open in TallyPrime. Open it in TallyPrime and try again."
[[nodiscard]] std::optional<TallySdkError> export_answer_refusal(std::string_view answer);

// The message for a company TallyPrime has not loaded.
[[nodiscard]] std::string company_not_open_message(std::string_view company);

// The company named by TallyPrime's "Could not set 'SVCurrentCompany' to 'NAME'" line
// error; nothing for any other text.
[[nodiscard]] std::optional<std::string> company_of_refusal(std::string_view line_error);

// Whether a request is an Export (its first TALLYREQUEST reads "Export" or "Export Data",
// ASCII case aside): the requests whose answers export_answer_refusal judges.
[[nodiscard]] bool is_export_request(std::string_view request);

}  // namespace zorvane::tally_client
