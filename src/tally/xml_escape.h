// The two escapers of the XML that the TallyPrime features compose as text outside the
// client, and the writer of one element from content already escaped. They are not the
// client writer's escaping (tally_client/client/request_writer.h):
// element content here also turns line breaks into "&#13;" and "&#10;", so a multi-line
// narration survives TallyPrime's reading, and no value is ever passed through unescaped
// because it happens to start with "&#". Keep the two apart; neither calls the other.
//
// "&" is replaced first, so a reference written by the escaper is never escaped again.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace zorvane::tally {

// Element content: "&", "<", ">", carriage return and line feed become "&amp;", "&lt;",
// "&gt;", "&#13;" and "&#10;"; every other control character below U+0020 but the tab
// becomes its decimal reference ("&#4;", as TallyPrime writes its reserved-name mark), so
// the text never holds a character XML forbids; quotes and apostrophes stay.
[[nodiscard]] std::string escape_xml_text(std::string_view text);

// A value inside a double-quoted attribute: "&", the double quote, "<" and ">" become
// "&amp;", "&quot;", "&lt;" and "&gt;"; apostrophes and line breaks stay.
[[nodiscard]] std::string escape_xml_attr(std::string_view text);

// Appends `<tag>content</tag>` to `out`; `content` is written as given (escaped already, or
// a constant).
void append_xml_element(std::string& out, std::string_view tag, std::string_view content);

}  // namespace zorvane::tally
