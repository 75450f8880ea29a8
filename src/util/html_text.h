// Text placed inside HTML: "&", "<", ">", '"' and "'" become character references, so the
// text can stand in element content and in quoted attribute values alike. Pure functions,
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace zorvane::util {

void append_html_escaped(std::string& out, char character);

[[nodiscard]] std::string escape_html(std::string_view text);

}  // namespace zorvane::util
