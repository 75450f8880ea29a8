// File-name stems made from free text (a document's name, a voucher's number): safe on
// every file system and never a path of their own.
#pragma once

#include <string>
#include <string_view>

namespace zorvane::util {

// Appends one character to `out` for each character of `text`: ASCII letters, ASCII digits
// and "-" as they are, everything else (space, dot, underscore, slash, any non-ASCII
// character, an ill-formed byte) as "_". So the stem holds no separator, no "..", no
// control or reserved character.
void sanitize_file_stem(std::string_view text, std::string& out);

}  // namespace zorvane::util
