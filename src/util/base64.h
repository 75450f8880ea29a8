// Base64 in both alphabets of RFC 4648: the standard one ("+" and "/") and the URL- and
// file-safe one ("-" and "_"), padded or not. Decoding is strict: the text must be exactly
// the canonical encoding of some bytes. Nothing inside the text is skipped (a line break
// or space is an invalid symbol), padding stands only where it must, and the bits that the
// last symbol carries beyond the final byte must be zero. So every byte sequence has
// exactly one accepted text, the one encode_base64 writes. Pure functions, any thread.
#pragma once

#include <expected>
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

// The encoding on one line.
[[nodiscard]] std::string encode_base64(std::string_view bytes,
                                        Base64Alphabet alphabet = Base64Alphabet::standard,
                                        Base64Padding padding = Base64Padding::padded);

// The same encoding appended to `out`, which grows once by exactly its length (so a
// large file can be encoded straight into the text that carries it).
void append_base64(std::string& out, std::string_view bytes,
                   Base64Alphabet alphabet = Base64Alphabet::standard,
                   Base64Padding padding = Base64Padding::padded);

// The bytes of a canonical text (the empty text gives no bytes), or the first fault found,
// reading from the start:
//   "Invalid symbol {byte value}, offset {offset}."  a byte outside the alphabet, or an
//                                                     "=" where no padding may stand
//   "Invalid input length: {length}"                  one symbol alone in the last group
//   "Invalid padding"                                 the last group not padded to four
//                                                     (padded texts only)
//   "Invalid last symbol {byte value}, offset {offset}."  the last symbol carries bits
//                                                     beyond the final byte
// Offsets count bytes from the start of the text; byte values are decimal.
[[nodiscard]] std::expected<std::string, std::string> decode_base64(
    std::string_view text, Base64Alphabet alphabet = Base64Alphabet::standard,
    Base64Padding padding = Base64Padding::padded);

}  // namespace zorvane::util
