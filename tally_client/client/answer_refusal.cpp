/*
 * Judges the answer to an export before its records are read and turns a refusal into an error
 * with a readable message. export_answer_refusal first searches the raw text for a LINEERROR, then
 * pulls events from one XmlPullReader: the root tag picks the branch, and the header or response
 * helper reads on from where that tag left the reader. The helpers therefore depend on being
 * called right after the root event. is_export_request looks at the request instead and tells
 * whether this judgement applies.
 */
#include "tally_client/client/answer_refusal.h"

#include "src/util/text.h"
#include "tally_client/client/answer_reading.h"
#include "tally_client/client/xml_pull_reader.h"

namespace zorvane::tally_client {
namespace {

constexpr std::string_view refused_prefix = "TallyPrime refused the request: ";
constexpr std::size_t quoted_answer_chars = 200;

TallySdkError refused(std::string message) { return TallySdkError::refused(std::move(message)); }

TallySdkError refusal_of_line_error(const std::string& text) {
    if (auto company = company_of_refusal(text)) {
        return refused(company_not_open_message(*company));
    }
    return refused(std::string(refused_prefix) + text);
}

// The first LINEERROR that says something, wherever it stands. TallyPrime writes it as a
// plain element; its text is decoded and trimmed as every answer text is.
std::optional<std::string> first_line_error(std::string_view answer) {
    // The tag is matched without its ">" so that one with attributes is found too; the character
    // after the name is checked below.
    constexpr std::string_view open = "<LINEERROR";
    constexpr std::string_view close = "</LINEERROR>";
    for (std::size_t at = answer.find(open); at != std::string_view::npos;
         at = answer.find(open, at + open.size())) {
        const std::size_t name_end = at + open.size();
        if (name_end >= answer.size()) {
            break;
        }
        const char next = answer[name_end];
        // A longer element name such as LINEERRORS must not match.
        if (next != '>' && next != ' ' && next != '\t' && next != '\r' && next != '\n') {
            continue;
        }
        const std::size_t content = answer.find('>', name_end);
        // An empty-element tag has no text, and pairing it with a later end tag would take in
        // foreign markup.
        if (content == std::string_view::npos || answer[content - 1] == '/') {
            continue;
        }
        const std::size_t end = answer.find(close, content + 1);
        // With no end tag after this point, later start tags cannot be closed either.
        if (end == std::string_view::npos) {
            break;
        }
        // A blank or undecodable text does not end the search; the next LINEERROR gets its turn.
        if (auto text = usable_text(answer.substr(content + 1, end - content - 1))) {
            return text;
        }
    }
    return std::nullopt;
}

// The next event that is not a text.
XmlEvent next_tag_event(XmlPullReader& reader) {
    XmlEvent event = reader.next();
    while (event.kind == XmlEventKind::Text) {
        event = reader.next();
    }
    return event;
}

// The words of a bare <RESPONSE>: its texts joined by single spaces.
std::string response_words(XmlPullReader& reader) {
    std::string words;
    for (XmlEvent event = reader.next();
         event.kind != XmlEventKind::EndOfDocument && event.kind != XmlEventKind::Fault &&
         !reader.open_elements().empty();
         event = reader.next()) {
        if (event.kind != XmlEventKind::Text) {
            continue;
        }
        if (auto text = usable_text(event.text)) {
            words.append(words.empty() ? "" : " ").append(*text);
        }
    }
    return words;
}

// Whether the envelope's HEADER says STATUS 0. Reports answer no HEADER at all.
bool header_says_status_zero(XmlPullReader& reader) {
    const XmlEvent first = next_tag_event(reader);
    if (first.kind != XmlEventKind::StartTag || first.name != "HEADER") {
        return false;
    }
    bool in_status = false;
    for (XmlEvent event = reader.next();
         event.kind != XmlEventKind::EndOfDocument && event.kind != XmlEventKind::Fault;
         event = reader.next()) {
        switch (event.kind) {
            case XmlEventKind::StartTag:
                // Depth 3 is ENVELOPE, HEADER, STATUS, the start tag just read being counted
                // already. A STATUS nested deeper, or a child opened inside STATUS, turns the flag
                // off.
                in_status = event.name == "STATUS" && reader.open_elements().size() == 3;
                break;
            case XmlEventKind::EndTag:
                if (event.name == "HEADER") {
                    return false;
                }
                in_status = false;
                break;
            case XmlEventKind::Text:
                if (in_status) {
                    // The first text inside STATUS decides; one that cannot be used compares
                    // unequal to "0" and so counts as no refusal.
                    return usable_text(event.text) == "0";
                }
                break;
            default:
                break;
        }
    }
    return false;
}

std::string quoted_answer(std::string_view answer) {
    return util::take_chars(util::strip_control_chars(util::trim_unicode_whitespace(answer)),
                            quoted_answer_chars);
}

}  // namespace

std::string company_not_open_message(std::string_view company) {
    return "The company \"" + std::string(company) +
           "\" is not open in TallyPrime. Open it in TallyPrime and try again.";
}

std::optional<std::string> company_of_refusal(std::string_view line_error) {
    constexpr std::string_view head = "Could not set 'SVCurrentCompany' to '";
    std::string_view text = util::trim_unicode_whitespace(line_error);
    // Closing punctuation goes first so that the name's closing quote is the last character; a dot
    // inside the quotes, as in 'Acme Ltd.', stays.
    while (!text.empty() && (text.back() == '.' || text.back() == '!')) {
        text.remove_suffix(1);
    }
    // The head itself ends in a quote, so the extra character ensures a separate closing one and
    // keeps the length below from wrapping. With 'Acme' the text has 42 characters and the head
    // 37, so 42 - 37 - 1 = 4 are taken. Empty quotes give an empty name, not nothing.
    if (text.size() < head.size() + 1 || !util::ascii_iequals(text.substr(0, head.size()), head) ||
        text.back() != '\'') {
        return std::nullopt;
    }
    return std::string(
        util::trim_unicode_whitespace(text.substr(head.size(), text.size() - head.size() - 1)));
}

std::optional<TallySdkError> export_answer_refusal(std::string_view answer) {
    // Comes before the STATUS test so that TallyPrime's own reason is reported rather than the
    // generic STATUS 0 message.
    if (auto line_error = first_line_error(answer)) {
        return refusal_of_line_error(*line_error);
    }
    XmlPullReader reader(answer);
    const XmlEvent root = next_tag_event(reader);
    if (root.kind == XmlEventKind::EmptyTag && root.name == "ENVELOPE") {
        return std::nullopt;
    }
    if (root.kind == XmlEventKind::StartTag && root.name == "ENVELOPE") {
        if (header_says_status_zero(reader)) {
            return refused("TallyPrime refused the request without giving a reason (STATUS 0).");
        }
        return std::nullopt;
    }
    if (root.kind == XmlEventKind::StartTag && root.name == "RESPONSE") {
        const std::string words = response_words(reader);
        if (words.empty()) {
            return refused("TallyPrime refused the request without giving a reason.");
        }
        return refused(std::string(refused_prefix) + words);
    }
    // Other roots, a fault and plain text end here, and the start of the answer is quoted as the
    // clue to what came back.
    const std::string quoted = quoted_answer(answer);
    if (quoted.empty()) {
        return refused("TallyPrime answered the request with nothing.");
    }
    return refused("TallyPrime answered the request without the envelope it asked for: " + quoted);
}

bool is_export_request(std::string_view request) {
    constexpr std::string_view open = "<TALLYREQUEST>";
    const std::size_t start = request.find(open);
    if (start == std::string_view::npos) {
        return false;
    }
    const std::size_t end = request.find("</TALLYREQUEST>", start + open.size());
    if (end == std::string_view::npos) {
        return false;
    }
    const std::string_view kind =
        util::trim_unicode_whitespace(request.substr(start + open.size(), end - start - open.size()));
    return util::ascii_iequals(kind, "Export") || util::ascii_iequals(kind, "Export Data");
}

}  // namespace zorvane::tally_client
