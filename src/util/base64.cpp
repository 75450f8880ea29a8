/*
 * Turns bytes into Base64 text and back. Encoding works out the exact length first, grows the
 * string once and lets write_base64 fill it three bytes at a time. Decoding looks symbols up in a
 * table built at compile time, runs straight through the full groups and reads the last group
 * apart, since only there may padding or a short group stand. The first fault met ends the
 * decoding and comes back as a text.
 */
#include "src/util/base64.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

namespace zorvane::util {
namespace {

constexpr std::string_view standard_symbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_safe_symbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char padding_symbol = '=';
// Symbol values run from 0 to 63, so -1 cannot be mistaken for one and still fits std::int8_t.
constexpr std::int8_t not_a_symbol = -1;

using SymbolValues = std::array<std::int8_t, 256>;

// Inverts an alphabet into a table with an entry for each possible byte, so a lookup needs no
// range check as long as the index is an unsigned byte. In the standard table "+" gives 62 and "-"
// gives not_a_symbol; in the URL-safe one it is the other way round.
constexpr SymbolValues values_of(std::string_view symbols) {
    SymbolValues values{};
    values.fill(not_a_symbol);
    for (std::size_t index = 0; index < symbols.size(); ++index) {
        values[static_cast<unsigned char>(symbols[index])] = static_cast<std::int8_t>(index);
    }
    return values;
}

constexpr SymbolValues standard_values = values_of(standard_symbols);
constexpr SymbolValues url_safe_values = values_of(url_safe_symbols);

std::string_view symbols_of(Base64Alphabet alphabet) {
    return alphabet == Base64Alphabet::standard ? standard_symbols : url_safe_symbols;
}

std::unexpected<std::string> invalid_symbol(char symbol, std::size_t offset) {
    return std::unexpected(
        fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(symbol), offset));
}


// Writes the encoding of `bytes` from `write` on; answers where it ended.
char* write_base64(char* write, std::string_view bytes, std::string_view alphabet, bool padded) {
    // Through unsigned char first: where char is signed, a byte such as 0xFF would otherwise widen
    // to 0xFFFFFFFF and spill over its neighbours in the group.
    const auto byte_at = [&](std::size_t index) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index]));
    };
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        // Three bytes make 24 bits, cut into four symbols from the top: "Man" is 0x4D616E, giving
        // 19, 22, 5 and 46, so "TWFu".
        const auto group = byte_at(index) << 16 | byte_at(index + 1) << 8 | byte_at(index + 2);
        *write++ = alphabet[group >> 18 & 63];
        *write++ = alphabet[group >> 12 & 63];
        *write++ = alphabet[group >> 6 & 63];
        *write++ = alphabet[group & 63];
    }
    const auto left = bytes.size() - index;
    if (left > 0) {
        // Missing bytes count as zero, which leaves the spare bits of the last symbol zero, as
        // decode_base64 demands. "M" gives 19 and 16, so "TQ", then "==" when padded.
        auto group = byte_at(index) << 16;
        if (left == 2) {
            group |= byte_at(index + 1) << 8;
        }
        *write++ = alphabet[group >> 18 & 63];
        *write++ = alphabet[group >> 12 & 63];
        if (left == 2) {
            *write++ = alphabet[group >> 6 & 63];
        } else if (padded) {
            *write++ = padding_symbol;
        }
        if (padded) {
            *write++ = padding_symbol;
        }
    }
    return write;
}

}  // namespace

void append_base64(std::string& out, std::string_view bytes, Base64Alphabet alphabet_choice,
                   Base64Padding padding) {
    const bool padded = padding == Base64Padding::padded;
    const std::size_t left = bytes.size() % 3;
    // Must equal what write_base64 writes, as the string takes this length unchecked. For 5 bytes:
    // 4 symbols for the first three, then 4 characters padded or 3 unpadded, so 8 or 7.
    const std::size_t length = bytes.size() / 3 * 4 + (left == 0 ? 0 : padded ? 4 : left + 1);
    const std::size_t start = out.size();
    // Grown without filling first: every new byte is written by the encoder.
    out.resize_and_overwrite(start + length, [&](char* data, std::size_t) {
        write_base64(data + start, bytes, symbols_of(alphabet_choice), padded);
        return start + length;
    });
}

std::string encode_base64(std::string_view bytes, Base64Alphabet alphabet_choice,
                          Base64Padding padding) {
    std::string text;
    append_base64(text, bytes, alphabet_choice, padding);
    return text;
}

std::expected<std::string, std::string> decode_base64(std::string_view text,
                                                      Base64Alphabet alphabet,
                                                      Base64Padding padding) {
    const SymbolValues& symbol_values =
        alphabet == Base64Alphabet::standard ? standard_values : url_safe_values;
    const auto value_of = [&](char symbol) {
        return symbol_values[static_cast<unsigned char>(symbol)];
    };
    // Without padding an "=" is just a byte outside the alphabet.
    const bool padded = padding == Base64Padding::padded;
    // Every group of four but the last decodes straight through; the last group (which may
    // be short, padded or both) is read on its own.
    const std::size_t length = text.size();
    const std::size_t short_group = length % 4;
    std::size_t last_group_start = length - short_group;
    // A text of 8 holds back its last four symbols (start 4), one of 6 its last two (also start
    // 4); the empty text stays at 0 and skips both loops.
    if (short_group == 0 && length >= 4) {
        last_group_start -= 4;
    }

    std::string bytes;
    // Room for a full last group; cut to what was written at the end.
    bytes.resize(last_group_start / 4 * 3 + 3);
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < last_group_start; offset += 4) {
        std::uint32_t group = 0;
        for (std::size_t at = offset; at < offset + 4; ++at) {
            const auto value = value_of(text[at]);
            if (value == not_a_symbol) {
                return invalid_symbol(text[at], at);
            }
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        bytes[written++] = static_cast<char>(group >> 16);
        bytes[written++] = static_cast<char>(group >> 8);
        bytes[written++] = static_cast<char>(group);
    }

    std::array<std::uint32_t, 4> values{};
    std::size_t symbols = 0;
    std::size_t pads = 0;
    std::size_t first_pad = 0;
    char last_symbol = 0;
    for (std::size_t at = last_group_start; at < length; ++at) {
        const char symbol = text[at];
        if (padded && symbol == padding_symbol) {
            // Padding may stand only after the first two symbols of the group.
            if (at - last_group_start < 2) {
                return invalid_symbol(symbol, at);
            }
            if (pads == 0) {
                first_pad = at;
            }
            ++pads;
            continue;
        }
        // "TQ=Q" reports the "=" at offset 2, not the "Q" at 3.
        if (pads > 0) {
            // A symbol after padding: the padding was inside the text.
            return invalid_symbol(padding_symbol, first_pad);
        }
        const auto value = value_of(symbol);
        if (value == not_a_symbol) {
            return invalid_symbol(symbol, at);
        }
        values[symbols++] = static_cast<std::uint32_t>(value);
        last_symbol = symbol;
    }
    // One symbol holds six bits, too few for a byte: "TWFuT" reports length 5.
    if (length > 0 && symbols < 2) {
        return std::unexpected(fmt::format("Invalid input length: {}", last_group_start + symbols));
    }
    if (padded && (symbols + pads) % 4 != 0) {
        return std::unexpected(std::string("Invalid padding"));
    }
    const std::size_t final_bytes = symbols * 6 / 8;
    // Packed from bit 31 down, so the first byte is the top eight bits however many symbols there
    // are; unused values stay zero.
    const std::uint32_t group =
        values[0] << 26 | values[1] << 20 | values[2] << 14 | values[3] << 8;
    // Bits below the final byte must be zero, or two texts would give the same bytes.
    if (final_bytes > 0 && (group & (~std::uint32_t{0} >> (final_bytes * 8))) != 0) {
        // In "QR==" the R is 17, binary 010001, and its low four bits are left over, so offset 1
        // is refused; "QQ==" is the accepted text for that byte.
        return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                           static_cast<unsigned char>(last_symbol),
                                           last_group_start + symbols - 1));
    }
    for (std::size_t index = 0; index < final_bytes; ++index) {
        bytes[written++] = static_cast<char>(group >> (24 - 8 * index));
    }
    bytes.resize(written);
    return bytes;
}

}  // namespace zorvane::util
