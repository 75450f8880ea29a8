// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/") and "=" padding, read
// strictly: the text must be exactly the canonical padded encoding of some bytes. Nothing
// inside the text is skipped (a line break or space is an invalid symbol), the padding
// must fill the last group of four, and the bits that the last symbol carries beyond the
// final byte must be zero. So every byte sequence has exactly one accepted text, the one
// encode_base64 writes. Pure functions, any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zorvane::util {

// The padded encoding on one line.
[[nodiscard]] std::string encode_base64(std::string_view bytes);

// The bytes of a canonical padded text (the empty text gives no bytes), or the first
// fault found, reading from the start:
//   "Invalid symbol {byte value}, offset {offset}."  a byte outside the alphabet, or an
//                                                     "=" where no padding may stand
//   "Invalid input length: {length}"                  one symbol alone in the last group
//   "Invalid padding"                                 the last group not padded to four
//   "Invalid last symbol {byte value}, offset {offset}."  the last symbol carries bits
//                                                     beyond the final byte
// Offsets count bytes from the start of the text; byte values are decimal.
[[nodiscard]] std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace zorvane::util
