/*
 * Sniffs the encoding of an answer from its first bytes, then hands the body to a strict UTF-16 or
 * UTF-8 decoder. The tests run from byte-order mark to zero-byte pattern for little-endian, then
 * the same for big-endian, and UTF-8 takes whatever is left. A decoder failure becomes an
 * Unexpected error; no other encoding is tried after it.
 */
#include "tally_client/client/decode_tally_response.h"

#include <cstring>

#include "src/util/numbers.h"
#include "tally_client/client/large_buffer.h"
#include "tally_client/client/utf16_codec.h"

namespace zorvane::tally_client {
namespace {

[[nodiscard]] std::expected<std::string, TallySdkError> decode_utf16_answer(
    std::string_view bytes, Utf16ByteOrder order, std::string_view odd_count_message) {
    auto text = decode_utf16(bytes, order);
    if (text) {
        return std::move(*text);
    }
    // An odd byte count gets the caller's message because that names the byte order; other faults
    // share the surrogate text.
    if (text.error() == Utf16Fault::OddByteCount) {
        return std::unexpected(TallySdkError::unexpected(std::string(odd_count_message)));
    }
    return std::unexpected(TallySdkError::unexpected("invalid utf-16: lone surrogate found"));
}

[[nodiscard]] std::expected<std::string, TallySdkError> decode_utf8_answer(std::string_view bytes) {
    const auto fault = find_utf8_fault(bytes);
    if (!fault) {
        std::string text;
        // The bytes are validated first, so this is a plain copy. resize_and_overwrite spares
        // filling the string before memcpy writes it, and the returned size becomes the string's
        // length.
        text.resize_and_overwrite(bytes.size(), [&](char* out, std::size_t) {
            advise_large_buffer(out, bytes.size());
            std::memcpy(out, bytes.data(), bytes.size());
            return bytes.size();
        });
        return text;
    }
    // A fault with a length is a malformed sequence; one without is a sequence cut off by the end
    // of the input.
    if (fault->length) {
        return std::unexpected(TallySdkError::unexpected(
            "invalid utf-8 sequence of " + util::format_unsigned(*fault->length) +
            " bytes from index " + util::format_unsigned(fault->index)));
    }
    return std::unexpected(TallySdkError::unexpected("incomplete utf-8 byte sequence from index " +
                                                     util::format_unsigned(fault->index)));
}

}  // namespace

std::expected<std::string, TallySdkError> decode_tally_response(std::string_view body) {
    constexpr std::string_view kLittleEndianOdd = "Invalid UTF-16LE response from Tally";
    constexpr std::string_view kBigEndianOdd = "Invalid UTF-16BE response from Tally";
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(body[index]); };

    if (body.empty()) {
        return std::string();
    }
    // The tests below read bytes 0 and 1 unconditionally, so a single byte must leave here.
    if (body.size() == 1) {
        return decode_utf8_answer(body);
    }
    if (byte(0) == 0xFF && byte(1) == 0xFE) {
        return decode_utf16_answer(body.substr(2), Utf16ByteOrder::LittleEndian, kLittleEndianOdd);
    }
    // Without a mark, ASCII markup in UTF-16 shows as zero bytes in every other position.
    // Little-endian looks at bytes 0, 1 and 3; big-endian at bytes 0 to 2.
    if (body.size() >= 4 && byte(1) == 0 && byte(3) == 0 && byte(0) != 0) {
        // For example 3C 00 45 00 reads as "<E". Nothing is stripped, since there is no mark.
        return decode_utf16_answer(body, Utf16ByteOrder::LittleEndian, kLittleEndianOdd);
    }
    if (byte(0) == 0xFE && byte(1) == 0xFF) {
        return decode_utf16_answer(body.substr(2), Utf16ByteOrder::BigEndian, kBigEndianOdd);
    }
    // The mirrored case: 00 3C 00 45 also reads as "<E".
    if (body.size() >= 4 && byte(0) == 0 && byte(1) != 0 && byte(2) == 0) {
        return decode_utf16_answer(body, Utf16ByteOrder::BigEndian, kBigEndianOdd);
    }
    // A UTF-8 byte-order mark stays in the text as U+FEFF.
    return decode_utf8_answer(body);
}

}  // namespace zorvane::tally_client
