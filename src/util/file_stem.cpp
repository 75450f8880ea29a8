/*
 * Maps text to a file-name stem, character by character.
 */
#include "src/util/file_stem.h"

#include "src/util/text.h"

namespace zorvane::util {

void sanitize_file_stem(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size());
    // Steps by whole characters, so a two-byte "é" gives one "_", not two: "é-1" becomes "_-1".
    for (std::size_t offset = 0; offset < text.size(); offset = next_char_offset(text, offset)) {
        const char byte = text[offset];
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= '0' && byte <= '9') || byte == '-';
        out.push_back(kept ? byte : '_');
    }
}

}  // namespace zorvane::util
