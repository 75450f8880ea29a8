// Base64 in both alphabets of RFC 4648: the standard one ("+" and "/") and the URL- and
// file-safe one ("-" and "_"). Encoding writes padding only when asked; decoding is
// strict: a character outside the alphabet, padding where none is allowed, an impossible
// length or non-zero unused bits in the last symbol refuse the whole text, so one value
// never has two accepted spellings. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorvane::util {

enum class Base64Alphabet { standard, url_safe };

enum class Base64Padding {
    // "=" is written to a multiple of four characters, and required when decoding.
    padded,
    // No "=" is written, and any "=" refuses the text when decoding.
    unpadded,
};

[[nodiscard]] std::string encode_base64(std::string_view bytes, Base64Alphabet alphabet,
                                        Base64Padding padding);

// The bytes, or nothing when the text is not in the strict form described above.
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text,
                                                       Base64Alphabet alphabet,
                                                       Base64Padding padding);

}  // namespace zorvane::util
