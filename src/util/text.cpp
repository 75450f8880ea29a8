/*
 * Walks UTF-8 text one character at a time with ICU and builds trimming, counting, cutting and
 * filtering on that walk. The decoders report an ill-formed sequence as a negative character with
 * an offset that has still moved, so loops get past bad bytes and their callers choose whether to
 * keep, drop, replace or stop at them. The filters hand a small callback to rewrite_chars, which
 * does the copying. Where bytes below 0x80 settle the answer, ASCII shortcuts avoid decoding. No
 * state is kept between calls.
 */
#include "src/util/text.h"

#include <algorithm>
#include <bit>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace zorvane::util {
namespace {

// One decoded character: its value (negative when ill-formed) and where it ends.
struct Decoded {
    int32_t character;
    // From decode_before this is the offset where the character starts, since that walk runs
    // backwards.
    std::size_t end;
};

// `offset` must be below the text's size. U8_NEXT moves the index by at least one byte even on
// ill-formed input, which is what lets the loops here end.
Decoded decode_at(std::string_view text, std::size_t offset) {
    auto index = static_cast<int32_t>(offset);
    const auto length = static_cast<int32_t>(text.size());
    UChar32 character = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, length, character);
    return {character, static_cast<std::size_t>(index)};
}

// Start of the character that ends at `end` (exclusive), and its value.
Decoded decode_before(std::string_view text, std::size_t end) {
    auto index = static_cast<int32_t>(end);
    UChar32 character = 0;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, index, character);
    return {character, static_cast<std::size_t>(index)};
}

}  // namespace

bool is_unicode_whitespace(char32_t character) {
    // White_Space takes in the no-break space U+00A0 but not the zero-width space U+200B, which
    // is_hidden_mark covers instead.
    return u_hasBinaryProperty(static_cast<UChar32>(character), UCHAR_WHITE_SPACE) != 0;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = decode_at(text, begin);
        // An ill-formed byte counts as text, so trimming stops at it and leaves it in place.
        if (decoded.character < 0 ||
            !is_unicode_whitespace(static_cast<char32_t>(decoded.character))) {
            break;
        }
        begin = decoded.end;
    }
    std::size_t end = text.size();
    // For a text of white space alone `begin` has already reached the end, so this loop does not
    // run and the result is empty.
    while (end > begin) {
        const auto decoded = decode_before(text, end);
        if (decoded.character < 0 ||
            !is_unicode_whitespace(static_cast<char32_t>(decoded.character))) {
            break;
        }
        end = decoded.end;
    }
    return text.substr(begin, end - begin);
}

std::string trimmed_text(std::string_view text) {
    return std::string(trim_unicode_whitespace(text));
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        // The separator depends on position, not content: "a", "" and "b" joined with "," give
        // "a,,b", and an empty list gives an empty string.
        if (index > 0) {
            out += separator;
        }
        out += texts[index];
    }
    return out;
}

std::optional<std::string> trimmed_text_or_none(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const std::string_view trimmed = trim_unicode_whitespace(*text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

std::string to_lower_full(std::string_view text) {
    const bool ascii_only = std::all_of(text.begin(), text.end(), [](char byte) {
        return static_cast<unsigned char>(byte) < 0x80;
    });
    // For pure ASCII the byte-wise result equals the Unicode one, so the round trip through UTF-16
    // is spared.
    if (ascii_only) {
        return ascii_lower(text);
    }
    // The conversion turns ill-formed sequences into U+FFFD, so on this path bad bytes do not
    // survive as they were.
    auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's settings; under Turkish rules "I"
    // would become a dotless "ı".
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& byte : out) {
        // The bytes of a multi-byte UTF-8 character all lie outside 'A' to 'Z', so such characters
        // pass through whole.
        if (byte >= 'A' && byte <= 'Z') {
            byte = static_cast<char>(byte - 'A' + 'a');
        }
    }
    return out;
}

bool ascii_iequals(std::string_view left, std::string_view right) {
    // Folding ASCII letters never changes the length, so texts of different sizes cannot be equal.
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        auto fold = [](char byte) {
            return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
        };
        if (fold(left[i]) != fold(right[i])) {
            return false;
        }
    }
    return true;
}

std::optional<std::size_t> find_invalid_utf8(std::string_view bytes) {
    // The count of trailing zero bits below finds the first byte in memory only when that byte is
    // the lowest of the word.
    static_assert(std::endian::native == std::endian::little);
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // Long texts go a word at a time: ASCII is passed over up to the first byte of a
        // character of several bytes (a word is read in memory order, its first byte lowest).
        if (offset + 8 <= bytes.size()) {
            const auto high = eight_bytes_at(bytes, offset) & high_bits;
            if (high == 0) {
                offset += 8;
                continue;
            }
            // The lowest set bit marks the first non-ASCII byte: if that is the third byte, bit 23
            // is set, and 23 / 8 moves the offset by 2. What is decoded next therefore starts at a
            // non-ASCII byte.
            offset += static_cast<std::size_t>(std::countr_zero(high)) / 8;
        } else if (static_cast<unsigned char>(bytes[offset]) < 0x80) {
            ++offset;
            continue;
        }
        const auto decoded = decode_at(bytes, offset);
        if (decoded.character < 0) {
            return offset;
        }
        offset = decoded.end;
    }
    return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) {
    return !find_invalid_utf8(bytes).has_value();
}

std::string replace_invalid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    // U+FFFD takes three bytes and may stand for a single bad one, so the copy can outgrow the
    // input; the spare bytes cover a few such cases before the string reallocates.
    out.reserve(bytes.size() + 8);
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const auto decoded = decode_at(bytes, offset);
        if (decoded.character < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.substr(offset, decoded.end - offset));
        }
        offset = decoded.end;
    }
    return out;
}

std::string take_chars(std::string_view text, std::size_t count) {
    std::size_t offset = 0;
    // Stops at whichever comes first, the count or the end. An ill-formed sequence uses up one of
    // the count and is copied unchanged.
    for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken) {
        offset = decode_at(text, offset).end;
    }
    return std::string(text.substr(0, offset));
}

std::size_t next_char_offset(std::string_view text, std::size_t offset) {
    if (static_cast<unsigned char>(text[offset]) < 0x80) {
        return offset + 1;
    }
    return decode_at(text, offset).end;
}

std::size_t count_chars(std::string_view text) {
    std::size_t count = 0;
    // Counts code points, not what a reader sees as one letter: "e" followed by the combining
    // accent U+0301 counts as two.
    for (std::size_t offset = 0; offset < text.size(); offset = decode_at(text, offset).end) {
        ++count;
    }
    return count;
}

std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) {
        return text;
    }
    // `max_bytes` is below the size here, so text[end] is a valid index and shows whether the cut
    // falls inside a character. For "aé" (61 C3 A9) and a limit of 2, text[2] is A9, so the end
    // steps back to 1 and "a" remains.
    std::size_t end = max_bytes;
    // Continuation bytes (10xxxxxx) never start a character; step back over them.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

namespace {

// Copies `text` character by character. `rewrite(out, character)` either writes what stands
// for the character itself and answers true, or answers false to have it copied as it is.
// An ill-formed byte reaches it as a negative character.
template <typename Rewrite>
std::string rewrite_chars(std::string_view text, Rewrite rewrite) {
    std::string out;
    out.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto decoded = decode_at(text, offset);
        // A callback that answers true without writing drops the character; the stripping filters
        // below work that way.
        if (!rewrite(out, decoded.character)) {
            out.append(text.substr(offset, decoded.end - offset));
        }
        offset = decoded.end;
    }
    return out;
}

// C0 and C1 control characters and DEL (general category Cc).
template <typename Character>
bool is_control_char(Character character) {
    // The lower bound keeps ill-formed bytes, which arrive as negative values, from passing as
    // control characters.
    return character >= 0 && (character <= 0x1F || (character >= 0x7F && character <= 0x9F));
}

}  // namespace

std::string strip_control_chars(std::string_view text) {
    return rewrite_chars(text,
                         [](std::string&, auto character) { return is_control_char(character); });
}

bool is_hidden_mark(char32_t character) {
    return character == 0x061C || character == 0x200B || character == 0x200E ||
           character == 0x200F || (character >= 0x202A && character <= 0x202E) ||
           (character >= 0x2060 && character <= 0x2064) ||
           (character >= 0x2066 && character <= 0x2069) || character == 0xFEFF;
}

std::string without_hidden_marks(std::string_view text) {
    return rewrite_chars(text, [](std::string&, auto character) {
        return character >= 0 && is_hidden_mark(static_cast<char32_t>(character));
    });
}

std::string collect_alphanumeric_chars(std::string_view text) {
    return rewrite_chars(text, [](std::string&, auto character) {
        if (character < 0) {
            return true;
        }
        const auto category = u_charType(character);
        // Alphabetic also covers Devanagari vowel signs, which are marks rather than letters by
        // category; the numeric categories add digits, Roman numerals such as Ⅷ, and ².
        const bool alphanumeric = u_hasBinaryProperty(character, UCHAR_ALPHABETIC) ||
                                  category == U_DECIMAL_DIGIT_NUMBER ||
                                  category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
        return !alphanumeric;
    });
}

std::string alphanumeric_key(std::string_view text) {
    // Filtering comes first, so ill-formed bytes are gone before lower-casing could turn them into
    // U+FFFD: "A.B. Ltd" becomes "ABLtd", then "abltd".
    return to_lower_full(collect_alphanumeric_chars(text));
}

std::string escape_control_chars(std::string_view text) {
    return rewrite_chars(text, [](std::string& out, auto character) {
        if (!is_control_char(character)) {
            return false;
        }
        constexpr std::string_view digits = "0123456789abcdef";
        // Control characters end at U+009F, so the first two digits are 00 and two more are
        // enough: 0x1B gives 1 and b.
        out += "\\u00";
        out.push_back(digits[(character >> 4) & 0xF]);
        out.push_back(digits[character & 0xF]);
        return true;
    });
}

// The lead byte carries the top bits and each later byte six more: U+20B9 (₹) becomes E2 82 B9.
// The value is not checked, so the caller must pass a scalar value, not a surrogate.
void append_utf8(std::string& out, char32_t character) {
    if (character < 0x80) {
        out.push_back(static_cast<char>(character));
    } else if (character < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (character >> 6)));
        out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else if (character < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (character >> 12)));
        out.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (character >> 18)));
        out.push_back(static_cast<char>(0x80 | ((character >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    }
}

}  // namespace zorvane::util
