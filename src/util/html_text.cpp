/*
 * Escapes text for HTML byte by byte, which leaves UTF-8 whole because the bytes of its multibyte
 * characters are never ASCII.
 */
#include "src/util/html_text.h"

namespace zorvane::util {

void append_html_escaped(std::string& out, char character) {
    switch (character) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += character;
    }
}

// Text that is already escaped is escaped again: "&lt;" becomes "&amp;lt;". So call it once per
// text.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char character : text) {
        append_html_escaped(out, character);
    }
    return out;
}

}  // namespace zorvane::util
