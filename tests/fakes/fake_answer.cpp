/*
 * Converts text between UTF-8 and the byte forms used on the wire, and builds answers from the
 * result. On the way out, encode_answer_text either keeps the UTF-8 bytes or has utf16_bytes read
 * them into code points and write these as 16-bit units in the chosen byte order. On the way in,
 * decode_request_text does the reverse for UTF-16. Bad input is treated differently: encoding to
 * UTF-16 puts U+FFFD in its place, while decoding gives up and returns nothing.
 */
#include "tests/fakes/fake_answer.h"

namespace zorvane::fakes {
namespace {

// Plain one-character-at-a-time UTF-8 reading; broken input becomes U+FFFD per byte.
std::vector<char32_t> utf8_characters(std::string_view text) {
    std::vector<char32_t> characters;
    characters.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        std::size_t length = 1;
        char32_t value = lead;
        // The lead byte gives the sequence length and the top bits of the value. The tests run
        // from the highest range down, so each branch needs only a lower bound.
        if (lead >= 0xF0) {
            length = 4;
            value = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xC0) {
            length = 2;
            value = lead & 0x1F;
        }
        // The length is checked before any continuation byte is read, so a sequence cut off by the
        // end of the text is not read past it. Each continuation byte adds six bits: E2 82 AC
        // gives 0x2, 0x82, then 0x20AC.
        bool ok = index + length <= text.size();
        for (std::size_t next = 1; ok && next < length; ++next) {
            const auto byte = static_cast<unsigned char>(text[index + next]);
            ok = (byte & 0xC0) == 0x80;
            value = (value << 6) | (byte & 0x3F);
        }
        // A byte from 0x80 to 0xBF cannot start a character. Moving on by one byte instead of the
        // whole length lets the following bytes be read afresh: a final E2 82 yields two U+FFFD,
        // and a letter after a lone E2 is kept.
        if (!ok || (lead >= 0x80 && lead < 0xC0)) {
            characters.push_back(0xFFFD);
            ++index;
            continue;
        }
        characters.push_back(value);
        index += length;
    }
    return characters;
}

void append_unit(std::string& out, std::uint16_t unit, bool big_endian) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    out += big_endian ? high : low;
    out += big_endian ? low : high;
}

std::string utf16_bytes(std::string_view utf8, bool big_endian, bool with_mark) {
    std::string out;
    // Two bytes per character of mostly ASCII answers; large generated answers would
    // otherwise spend their time growing the buffer.
    out.reserve(2 * utf8.size() + 2);
    // The mark goes through append_unit like the other units, so it comes out as FF FE or FE FF to
    // match the byte order.
    if (with_mark) {
        append_unit(out, 0xFEFF, big_endian);
    }
    for (char32_t character : utf8_characters(utf8)) {
        // Above 0xFFFF a character needs two units: U+1F600 leaves the offset 0xF600, whose upper
        // ten bits give 0xD83D and lower ten 0xDE00.
        if (character >= 0x10000) {
            const char32_t offset = character - 0x10000;
            append_unit(out, static_cast<std::uint16_t>(0xD800 | (offset >> 10)), big_endian);
            append_unit(out, static_cast<std::uint16_t>(0xDC00 | (offset & 0x3FF)), big_endian);
        } else {
            append_unit(out, static_cast<std::uint16_t>(character), big_endian);
        }
    }
    return out;
}

void append_utf8_character(std::string& out, char32_t character) {
    if (character < 0x80) {
        out += static_cast<char>(character);
    } else if (character < 0x800) {
        out += static_cast<char>(0xC0 | (character >> 6));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        out += static_cast<char>(0xE0 | (character >> 12));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (character >> 18));
        out += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    }
}

}  // namespace

FakeAnswer FakeAnswer::text(std::string_view utf8, int status, AnswerEncoding encoding) {
    FakeAnswer answer;
    answer.status = status;
    answer.body = encode_answer_text(utf8, encoding);
    // The default content type names UTF-16, so only the UTF-8 forms replace it.
    if (encoding == AnswerEncoding::Utf8 || encoding == AnswerEncoding::Utf8WithMark) {
        answer.content_type = "text/xml; charset=utf-8";
    }
    return answer;
}

FakeAnswer FakeAnswer::raw(std::string bytes, int status) {
    FakeAnswer answer;
    answer.status = status;
    answer.body = std::move(bytes);
    return answer;
}

FakeAnswer FakeAnswer::broken(AnswerBreakage breakage) {
    // A well-formed body is set whatever the breakage, so ShortBody has bytes to send.
    FakeAnswer answer = text("<ENVELOPE></ENVELOPE>");
    answer.breakage = breakage;
    return answer;
}

std::string encode_answer_text(std::string_view utf8, AnswerEncoding encoding) {
    switch (encoding) {
        case AnswerEncoding::Utf16Le:
            return utf16_bytes(utf8, false, false);
        case AnswerEncoding::Utf16LeWithMark:
            return utf16_bytes(utf8, false, true);
        case AnswerEncoding::Utf16Be:
            return utf16_bytes(utf8, true, false);
        case AnswerEncoding::Utf16BeWithMark:
            return utf16_bytes(utf8, true, true);
        case AnswerEncoding::Utf8:
            return std::string(utf8);
        case AnswerEncoding::Utf8WithMark:
            return "\xEF\xBB\xBF" + std::string(utf8);
    }
    return std::string(utf8);
}

std::optional<std::string> decode_request_text(std::string_view bytes) {
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    bool big_endian = false;
    std::size_t index = 0;
    // An empty body has an even length and gets this far. The guard keeps it from being indexed,
    // and it decodes to an empty text.
    if (bytes.size() >= 2) {
        const auto first = static_cast<unsigned char>(bytes[0]);
        const auto second = static_cast<unsigned char>(bytes[1]);
        if (first == 0xFF && second == 0xFE) {
            index = 2;
        } else if (first == 0xFE && second == 0xFF) {
            big_endian = true;
            index = 2;
        }
    }
    auto unit_at = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<std::uint16_t>(big_endian ? (first << 8) | second
                                                     : (second << 8) | first);
    };
    std::string text;
    while (index < bytes.size()) {
        const std::uint16_t unit = unit_at(index);
        index += 2;
        // A high surrogate takes its low half along below, so a low one met here has no partner.
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (index >= bytes.size()) {
                return std::nullopt;
            }
            const std::uint16_t low = unit_at(index);
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            index += 2;
            // Undoes the split made in utf16_bytes: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            append_utf8_character(text, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                            (static_cast<char32_t>(low) - 0xDC00));
            continue;
        }
        append_utf8_character(text, unit);
    }
    return text;
}

}  // namespace zorvane::fakes
