/*
 * Turns a raw text into its decoded form in one pass from left to right. decode_xml_text copies
 * the stretches between references unchanged, hands what stands between "&" and ";" to
 * reference_character, and appends the resulting code point as UTF-8. A single reference that does
 * not resolve makes the whole call return nothing, so a half-decoded text never reaches the
 * caller.
 */
#include "tally_client/client/xml_references.h"

#include <cstdint>
#include <cstring>

#include "src/util/text.h"

namespace zorvane::tally_client {
namespace {

int hex_digit_value(char byte) {
    if (byte >= '0' && byte <= '9') {
        return byte - '0';
    }
    if (byte >= 'a' && byte <= 'f') {
        return byte - 'a' + 10;
    }
    if (byte >= 'A' && byte <= 'F') {
        return byte - 'A' + 10;
    }
    return -1;
}

// The character of a reference body ("amp", "#38", "#x26"), or nothing.
std::optional<char32_t> reference_character(std::string_view body) {
    if (body == "lt") {
        return U'<';
    }
    if (body == "gt") {
        return U'>';
    }
    if (body == "amp") {
        return U'&';
    }
    if (body == "quot") {
        return U'"';
    }
    if (body == "apos") {
        return U'\'';
    }
    // The size test turns away a bare "#". "#x" gets through and is caught by the empty check
    // after its prefix is removed.
    if (body.size() < 2 || body.front() != '#') {
        return std::nullopt;
    }
    body.remove_prefix(1);
    // Only a lower-case "x" marks hexadecimal. "#X26" is read as decimal and fails at the "X".
    const bool hexadecimal = body.front() == 'x';
    if (hexadecimal) {
        body.remove_prefix(1);
    }
    if (body.empty()) {
        return std::nullopt;
    }
    const std::uint32_t base = hexadecimal ? 16 : 10;
    std::uint32_t value = 0;
    for (const char byte : body) {
        const int digit =
            hexadecimal ? hex_digit_value(byte) : (byte >= '0' && byte <= '9' ? byte - '0' : -1);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * base + static_cast<std::uint32_t>(digit);
        // Testing after every digit keeps the value at or below 0x10FFFF before the next
        // multiplication, so a long run of digits cannot wrap the 32-bit value back into range.
        if (value > 0x10FFFF) {
            return std::nullopt;
        }
    }
    // Surrogates are not Unicode scalar values and have no valid UTF-8 form.
    if (value >= 0xD800 && value <= 0xDFFF) {
        return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

}  // namespace

std::optional<std::string> decode_xml_text(std::string_view raw) {
    const void* first = std::memchr(raw.data(), '&', raw.size());
    if (first == nullptr) {
        return std::string(raw);
    }
    std::string out;
    out.reserve(raw.size());
    std::size_t position = 0;
    while (position < raw.size()) {
        const std::size_t ampersand = raw.find('&', position);
        if (ampersand == std::string_view::npos) {
            out.append(raw.substr(position));
            break;
        }
        out.append(raw.substr(position, ampersand - position));
        // The search does not stop at another "&" or at a space: "a & b;" yields the body " b",
        // which reference_character refuses.
        const std::size_t semicolon = raw.find(';', ampersand + 1);
        if (semicolon == std::string_view::npos) {
            return std::nullopt;
        }
        const auto character =
            reference_character(raw.substr(ampersand + 1, semicolon - ampersand - 1));
        if (!character) {
            return std::nullopt;
        }
        util::append_utf8(out, *character);
        // Going on behind the semicolon means replaced characters are not scanned again:
        // "&amp;lt;" becomes "&lt;", not "<".
        position = semicolon + 1;
    }
    return out;
}

}  // namespace zorvane::tally_client
