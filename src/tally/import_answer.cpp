/*
 * Decides from the text of an import answer whether the import was taken, and words a refusal for
 * the user. Verdict and message both start from read_import_result, but they also search the raw
 * text for a counter tag, because a parsed count of 0 does not show whether the counter was there
 * at all. The message quotes the raw answer, so the user sees what came back even when no counter
 * was found.
 */
#include "src/tally/import_answer.h"

#include <cstdint>

#include <unicode/utf8.h>

#include "src/tally/xml_tag_readers.h"
#include "src/util/numbers.h"
#include "src/util/text.h"
#include "tally_client/client/import_result.h"

namespace zorvane::tally {
namespace {

constexpr std::string_view import_counter_tags[] = {
    "CREATED", "ALTERED", "DELETED", "COMBINED", "IGNORED", "ERRORS", "CANCELLED", "EXCEPTIONS",
};

// Presence decides, not the number: a CREATED of 0 is enough. The search ends at the first tag
// found.
bool has_import_counter(std::string_view answer) {
    for (const std::string_view tag : import_counter_tags) {
        if (xml_child_text(answer, tag)) {
            return true;
        }
    }
    return false;
}

bool reports_errors(const tally_client::ImportResult& result) {
    return result.errors > 0 || result.exceptions > 0 || !result.line_errors.empty();
}

}  // namespace

bool import_succeeded(std::string_view answer) {
    if (reports_errors(tally_client::read_import_result(answer))) {
        return false;
    }
    // Catches a refusal that the parsed result does not show as an error. It comes before the
    // counter test, so an answer with counters and a zero status still fails.
    if (util::ascii_lower(answer).contains("<status>0</status>")) {
        return false;
    }
    return has_import_counter(answer);
}

std::string response_excerpt(std::string_view answer, std::size_t limit) {
    std::string joined;
    std::size_t characters = 0;
    bool space_pending = false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(answer.data());
    const auto length = static_cast<std::int32_t>(answer.size());
    std::int32_t offset = 0;
    // Stops as soon as the limit is reached, so quoting a large answer costs only its head.
    while (offset < length && characters < limit) {
        const std::int32_t start = offset;
        UChar32 character = 0;
        // Moves offset past one code point, or past an ill-formed sequence, for which character
        // becomes negative. Such bytes are copied unchanged and count as one character.
        U8_NEXT(bytes, offset, length, character);
        if (character >= 0 && util::is_unicode_whitespace(static_cast<char32_t>(character))) {
            // The space is only noted here and written once another character follows. White space
            // before the first character is dropped, and a run of three blanks between two words
            // becomes one space.
            space_pending = !joined.empty();
            continue;
        }
        if (space_pending) {
            joined.push_back(' ');
            space_pending = false;
            if (++characters == limit) {
                break;
            }
        }
        joined.append(answer.substr(static_cast<std::size_t>(start),
                                    static_cast<std::size_t>(offset - start)));
        ++characters;
    }
    return joined;
}

std::string describe_import_rejection(std::string_view answer, std::string_view leading_clause) {
    const tally_client::ImportResult result = tally_client::read_import_result(answer);
    std::string message(leading_clause);
    message += ": ";
    // Line errors state the reason themselves, so they make up the whole message and the counters
    // and excerpt are left out.
    if (!result.line_errors.empty()) {
        for (std::size_t i = 0; i < result.line_errors.size(); ++i) {
            if (i > 0) {
                message += "; ";
            }
            message += result.line_errors[i];
        }
        return message;
    }
    const std::string excerpt = response_excerpt(answer, rejection_excerpt_chars);
    if (!has_import_counter(answer)) {
        message += "Tally gave no import result.";
        if (!excerpt.empty()) {
            message += " Response: " + excerpt;
        }
        return message;
    }
    message += "Tally reported created=" + util::format_integer(result.created);
    message += ", altered=" + util::format_integer(result.altered);
    message += ", deleted=" + util::format_integer(result.deleted);
    message += ", errors=" + util::format_integer(result.errors);
    message += ", exceptions=" + util::format_integer(result.exceptions);
    message += ". Response: " + excerpt;
    // Answers with line errors have returned above, so exceptions counted here come without a
    // reason.
    if (result.exceptions > 0) {
        message += " Tally gave no reason. In Tally open Alt+Y, then All Exceptions, to see why.";
    }
    return message;
}

std::optional<std::string> created_voucher_id(const std::optional<std::string>& last_voucher_id) {
    if (!last_voucher_id) {
        return std::nullopt;
    }
    const std::string_view id = util::trim_unicode_whitespace(*last_voucher_id);
    // npos comes back for an empty text as well as for "0" or "000", so one test covers blank and
    // zero. An id such as "0042" passes and keeps its zeros.
    if (id.find_first_not_of('0') == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(id);
}

}  // namespace zorvane::tally
