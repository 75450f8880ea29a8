#include "src/util/base64.h"

#include <array>
#include <cstdint>

namespace zorvane::util {
namespace {

constexpr std::string_view kStandardSymbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafeSymbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::uint8_t kNotASymbol = 0xFF;

constexpr std::array<std::uint8_t, 256> symbol_values(std::string_view symbols) {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotASymbol);
    for (std::size_t index = 0; index < symbols.size(); ++index) {
        values[static_cast<unsigned char>(symbols[index])] = static_cast<std::uint8_t>(index);
    }
    return values;
}

constexpr auto kStandardValues = symbol_values(kStandardSymbols);
constexpr auto kUrlSafeValues = symbol_values(kUrlSafeSymbols);

}  // namespace

std::string encode_base64(std::string_view bytes, Base64Alphabet alphabet, Base64Padding padding) {
    const std::string_view symbols =
        alphabet == Base64Alphabet::standard ? kStandardSymbols : kUrlSafeSymbols;
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    auto byte_at = [&](std::size_t at) { return static_cast<std::uint32_t>(
                                             static_cast<unsigned char>(bytes[at])); };
    for (; index + 3 <= bytes.size(); index += 3) {
        const std::uint32_t group = (byte_at(index) << 16) | (byte_at(index + 1) << 8) |
                                    byte_at(index + 2);
        out.push_back(symbols[(group >> 18) & 0x3F]);
        out.push_back(symbols[(group >> 12) & 0x3F]);
        out.push_back(symbols[(group >> 6) & 0x3F]);
        out.push_back(symbols[group & 0x3F]);
    }
    const std::size_t left = bytes.size() - index;
    if (left == 0) {
        return out;
    }
    std::uint32_t group = byte_at(index) << 16;
    if (left == 2) {
        group |= byte_at(index + 1) << 8;
    }
    out.push_back(symbols[(group >> 18) & 0x3F]);
    out.push_back(symbols[(group >> 12) & 0x3F]);
    if (left == 2) {
        out.push_back(symbols[(group >> 6) & 0x3F]);
    }
    if (padding == Base64Padding::padded) {
        out.append(left == 1 ? "==" : "=");
    }
    return out;
}

std::optional<std::string> decode_base64(std::string_view text, Base64Alphabet alphabet,
                                         Base64Padding padding) {
    const auto& values = alphabet == Base64Alphabet::standard ? kStandardValues : kUrlSafeValues;
    if (padding == Base64Padding::padded) {
        if (text.size() % 4 != 0) {
            return std::nullopt;
        }
        // At most two "=", and only at the very end.
        std::size_t pads = 0;
        while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') {
            ++pads;
        }
        text.remove_suffix(pads);
    }
    // One symbol left over carries only six bits: no whole byte can end there.
    if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    std::size_t symbols_in_group = 0;
    for (const char character : text) {
        const std::uint8_t value = values[static_cast<unsigned char>(character)];
        if (value == kNotASymbol) {
            return std::nullopt;
        }
        group = (group << 6) | value;
        if (++symbols_in_group == 4) {
            out.push_back(static_cast<char>((group >> 16) & 0xFF));
            out.push_back(static_cast<char>((group >> 8) & 0xFF));
            out.push_back(static_cast<char>(group & 0xFF));
            group = 0;
            symbols_in_group = 0;
        }
    }
    if (symbols_in_group == 2) {
        // 12 bits: one byte and four unused bits, which must be zero.
        if ((group & 0x0F) != 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>((group >> 4) & 0xFF));
    } else if (symbols_in_group == 3) {
        // 18 bits: two bytes and two unused bits.
        if ((group & 0x03) != 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>((group >> 10) & 0xFF));
        out.push_back(static_cast<char>((group >> 2) & 0xFF));
    }
    return out;
}

}  // namespace zorvane::util
