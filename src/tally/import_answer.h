// How the TallyPrime features judge TallyPrime's answer to an Import Data request they
// sent themselves, and how they phrase a refusal for the user.
//
// An answer counts as an import result only when it carries at least one of TallyPrime's
// import counters (CREATED, ALTERED, DELETED, COMBINED, IGNORED, ERRORS, CANCELLED,
// EXCEPTIONS). An empty answer, an HTML error page or the answer of some other program
// would otherwise read as "everything 0, no errors" and pass for a success although
// nothing was written.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::tally {

// How many characters of the answer a rejection message quotes.
inline constexpr std::size_t rejection_excerpt_chars = 240;

// Whether the import went through: the answer carries an import counter, reports no
// errors, exceptions or line errors, and holds no "<status>0</status>" in any letter case.
// The counts of created, altered and deleted objects play no part.
[[nodiscard]] bool import_succeeded(std::string_view answer);

// The answer with every run of Unicode white space made one space, ends trimmed, cut to its
// first `limit` characters (not bytes). Nothing marks the cut.
[[nodiscard]] std::string response_excerpt(std::string_view answer, std::size_t limit);

// The message for an import TallyPrime refused. `leading_clause` is the caller's sentence
// without its full stop ("Tally did not create the Journal"). It is followed by ": " and
// - the answer's line errors joined by "; ", when it has any; else
// - "Tally gave no import result.", and " Response: " with the excerpt when the answer is
//   not blank, when the answer carries no import counter; else
// - the counters and an excerpt of the answer, with advice on where TallyPrime lists its
//   exceptions when it reported any.
[[nodiscard]] std::string describe_import_rejection(std::string_view answer,
                                                    std::string_view leading_clause);

// The id of the voucher an import created, from the answer's LASTVCHID: trimmed, and none
// when it is missing, blank or zero, since TallyPrime writes LASTVCHID 0 also when it refused
// the voucher.
[[nodiscard]] std::optional<std::string> created_voucher_id(
    const std::optional<std::string>& last_voucher_id);

}  // namespace zorvane::tally
