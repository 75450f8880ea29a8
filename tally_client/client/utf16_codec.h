// Our own UTF-16 codec for the TallyPrime gateway: every request goes out as UTF-16LE and
// every answer that comes back in UTF-16 passes through here, so the common case (ASCII
// XML) runs on wide vector steps and only other characters take the scalar path.
// Pure functions without state; safe to call from any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::tally_client {

// The text as UTF-16 little-endian bytes, two per code unit, without a byte-order mark.
// Characters above U+FFFF become surrogate pairs. Ill-formed UTF-8 in the input is sent as
// U+FFFD, the same replacement the rest of the program applies to broken text.
[[nodiscard]] std::string encode_utf16le(std::string_view text);

enum class Utf16ByteOrder { LittleEndian, BigEndian };

enum class Utf16Fault {
    // The byte count is odd, so the last code unit is cut in half.
    OddByteCount,
    // A high surrogate without its low half, or a low surrogate on its own.
    LoneSurrogate,
};

// UTF-16 bytes (no byte-order mark expected; one at the start decodes as U+FEFF) as UTF-8.
[[nodiscard]] std::expected<std::string, Utf16Fault> decode_utf16(std::string_view bytes,
                                                                  Utf16ByteOrder order);

// Where strictly validated UTF-8 first goes wrong.
struct Utf8Fault {
    // Byte offset of the first byte of the bad sequence; everything before it is valid.
    std::size_t index = 0;
    // Length of the bad sequence (1 to 3); absent when the bytes end inside a character
    // whose bytes so far were valid.
    std::optional<std::size_t> length;

    friend bool operator==(const Utf8Fault&, const Utf8Fault&) = default;
};

// The first fault of the bytes read as UTF-8 (no overlongs, surrogates or values past
// U+10FFFF), or nothing when they are well-formed.
[[nodiscard]] std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

}  // namespace zorvane::tally_client
