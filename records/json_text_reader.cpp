/*
 * Reads JSON by recursive descent over one text, with a single byte offset as the state that all
 * the steps share and move forward. read_value looks at the first byte and hands over to the
 * string, word, number, array or object reader; the last two call it again one level deeper. The
 * container steps open_container, next_member_key and next_element can also be driven from
 * outside, in the same order as read_array and read_object use them. A fault ends the reading and
 * travels up as finished text with its position. After the outermost value the caller runs finish,
 * since read_value does not look at what follows.
 */
#include "records/json_text_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "records/json_writer.h"
#include "src/util/text.h"

namespace zorvane::records {

std::string at_position(std::string_view message, TextPosition position) {
    std::string text(message);
    text += " at line ";
    append_unsigned(text, position.line);
    text += " column ";
    append_unsigned(text, position.column);
    return text;
}

TextPosition JsonTextReader::position_after(std::size_t consumed) const {
    TextPosition position;
    std::size_t line_start = 0;
    for (std::size_t index = 0; index < consumed && index < text_.size(); ++index) {
        if (text_[index] == '\n') {
            ++position.line;
            line_start = index + 1;
        }
    }
    position.column = consumed - line_start;
    return position;
}

void JsonTextReader::skip_white_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                  text_[at_] == '\t' || text_[at_] == '\r')) {
        ++at_;
    }
}

// Leaves the reader right after the value and does not judge the next byte: a separator, a closing
// bracket or stray text is for after_element or finish to deal with.
std::expected<nlohmann::json, std::string> JsonTextReader::read_value(std::size_t depth) {
    skip_white_space();
    if (at_end()) {
        return std::unexpected(fail_here("EOF while parsing a value"));
    }
    switch (peek()) {
        case '{':
            return read_object(depth);
        case '[':
            return read_array(depth);
        case '"': {
            auto text = read_string();
            if (!text) {
                return std::unexpected(std::move(text.error()));
            }
            return nlohmann::json(std::move(*text));
        }
        case 'n':
            return read_word("null", nlohmann::json());
        case 't':
            return read_word("true", nlohmann::json(true));
        case 'f':
            return read_word("false", nlohmann::json(false));
        default:
            if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
                return read_number();
            }
            return std::unexpected(fail_at_next("expected value"));
    }
}

// Decodes escapes into a new string while copying plain bytes one at a time. The caller must have
// seen the opening quotation mark, because it is taken unchecked.
std::expected<std::string, std::string> JsonTextReader::read_string() {
    take();  // the opening quotation mark
    std::string out;
    while (true) {
        if (at_end()) {
            return std::unexpected(fail_here("EOF while parsing a string"));
        }
        const char byte = peek();
        take();
        if (byte == '"') {
            break;
        }
        // The cast matters where char is signed: bytes from 0x80 up would be negative there, and
        // every non-ASCII character would be refused as a control character.
        if (static_cast<unsigned char>(byte) < 0x20) {
            return std::unexpected(
                fail_here("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        if (byte != '\\') {
            out.push_back(byte);
            continue;
        }
        if (at_end()) {
            return std::unexpected(fail_here("EOF while parsing a string"));
        }
        const char escape = peek();
        take();
        switch (escape) {
            case '"':
            case '\\':
            case '/':
                out.push_back(escape);
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                auto character = read_unicode_escape();
                if (!character) {
                    return std::unexpected(std::move(character.error()));
                }
                util::append_utf8(out, *character);
                break;
            }
            default:
                return std::unexpected(fail_here("invalid escape"));
        }
    }
    // Bytes were copied singly, so multi-byte sequences can only be judged once the string is
    // complete. The position reported is therefore the closing quotation mark, not the bad byte.
    if (!util::is_valid_utf8(out)) {
        return std::unexpected(fail_here("invalid unicode code point"));
    }
    return out;
}

// The step shared by objects and arrays between two items. A comma is taken but what comes after
// it is not examined, so each caller has to check for a trailing comma itself.
std::expected<JsonTextReader::ListStep, std::string> JsonTextReader::after_element(
    char closing, std::string_view end_of_text_message, std::string_view separator_message) {
    skip_white_space();
    if (at_end()) {
        return std::unexpected(fail_here(end_of_text_message));
    }
    if (peek() == closing) {
        take();
        return ListStep::closed;
    }
    if (peek() != ',') {
        return std::unexpected(fail_at_next(separator_message));
    }
    take();
    return ListStep::next;
}

// Reads exactly four hex digits in either case, shifting the value by four bits for each: "00e9"
// goes 0, 0, 0xE, 0xE9. A bad digit is already taken when the fault is raised, so the position
// points at it.
std::expected<std::uint32_t, std::string> JsonTextReader::read_hex4() {
    std::uint32_t value = 0;
    for (int digit = 0; digit < 4; ++digit) {
        if (at_end()) {
            return std::unexpected(fail_here("EOF while parsing a string"));
        }
        const char byte = peek();
        take();
        value <<= 4;
        if (byte >= '0' && byte <= '9') {
            value |= static_cast<std::uint32_t>(byte - '0');
        } else if (byte >= 'a' && byte <= 'f') {
            value |= static_cast<std::uint32_t>(byte - 'a' + 10);
        } else if (byte >= 'A' && byte <= 'F') {
            value |= static_cast<std::uint32_t>(byte - 'A' + 10);
        } else {
            return std::unexpected(fail_here("invalid escape"));
        }
    }
    return value;
}

std::expected<char32_t, std::string> JsonTextReader::read_unicode_escape() {
    auto first = read_hex4();
    if (!first) {
        return std::unexpected(std::move(first.error()));
    }
    if (*first >= 0xDC00 && *first <= 0xDFFF) {
        return std::unexpected(fail_here("lone leading surrogate in hex escape"));
    }
    if (*first < 0xD800 || *first > 0xDBFF) {
        return static_cast<char32_t>(*first);
    }
    // At the end of the text substr gives a shorter view, which fails the comparison, so no
    // separate end check is needed.
    if (text_.substr(at_, 2) != "\\u") {
        return std::unexpected(fail_here("unexpected end of hex escape"));
    }
    at_ += 2;
    auto second = read_hex4();
    if (!second) {
        return std::unexpected(std::move(second.error()));
    }
    if (*second < 0xDC00 || *second > 0xDFFF) {
        return std::unexpected(fail_here("lone leading surrogate in hex escape"));
    }
    // Each half carries ten bits above 0x10000. For D83D DE00: 0x3D << 10 is 0xF400, plus 0x10000
    // is 0x1F400, plus 0x200 gives 0x1F600.
    return static_cast<char32_t>(0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00));
}

// Compares byte by byte instead of as a whole so that the fault points at the first wrong byte:
// "nul1" fails at column 4. Letters after a complete word, as in "nullx", are left to the caller's
// next step.
std::expected<nlohmann::json, std::string> JsonTextReader::read_word(std::string_view word,
                                                                    nlohmann::json value) {
    for (const char expected : word) {
        if (at_end()) {
            return std::unexpected(fail_here("EOF while parsing a value"));
        }
        if (peek() != expected) {
            return std::unexpected(fail_at_next("expected ident"));
        }
        take();
    }
    return value;
}

// Walks the JSON grammar first and converts afterwards, because std::from_chars alone would accept
// forms JSON forbids, such as "01" or "1.".
std::expected<nlohmann::json, std::string> JsonTextReader::read_number() {
    const std::size_t start = at_;
    const bool negative = peek() == '-';
    if (negative) {
        take();
    }
    if (at_end()) {
        return std::unexpected(fail_here("EOF while parsing a value"));
    }
    auto is_digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
    if (!is_digit()) {
        return std::unexpected(fail_at_next("invalid number"));
    }
    if (peek() == '0') {
        take();
        if (is_digit()) {
            return std::unexpected(fail_at_next("invalid number"));
        }
    } else {
        while (is_digit()) {
            take();
        }
    }
    // A fraction or an exponent makes the value a double even when it is whole, so 1e2 is held as
    // 100.0 and not as the integer 100.
    bool integral = true;
    if (!at_end() && peek() == '.') {
        integral = false;
        take();
        if (!is_digit()) {
            return std::unexpected(at_end() ? fail_here("EOF while parsing a value")
                                            : fail_at_next("invalid number"));
        }
        while (is_digit()) {
            take();
        }
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
        integral = false;
        take();
        if (!at_end() && (peek() == '+' || peek() == '-')) {
            take();
        }
        if (!is_digit()) {
            return std::unexpected(at_end() ? fail_here("EOF while parsing a value")
                                            : fail_at_next("invalid number"));
        }
        while (is_digit()) {
            take();
        }
    }
    const std::string_view digits = text_.substr(start, at_ - start);
    // Non-negative integers use the unsigned type for its wider range: 18446744073709551615 stays
    // exact, while one more no longer fits and falls through to the double below.
    if (integral) {
        if (negative) {
            std::int64_t value = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (error == std::errc() && end == digits.data() + digits.size()) {
                return nlohmann::json(value);
            }
        } else {
            std::uint64_t value = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (error == std::errc() && end == digits.data() + digits.size()) {
                return nlohmann::json(value);
            }
        }
        // Integers beyond 64 bits read as the nearest double, as any JSON reader would.
    }
    double value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number too large for a double, such as 1e400, is refused rather than turned into infinity.
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return std::unexpected(fail_here("number out of range"));
    }
    return nlohmann::json(value);
}

std::expected<void, std::string> JsonTextReader::open_container(std::size_t depth) {
    // Checked before the bracket is taken, so the fault points at the bracket itself. Depth counts
    // from 0, so depth 127 is the last one accepted, which makes 128 levels.
    if (depth >= max_json_depth) {
        return std::unexpected(fail_at_next("recursion limit exceeded"));
    }
    take();
    return {};
}

// Has three outcomes: a fault, an empty optional when the object closed, or a key. For {"a":1} the
// first call returns "a" with key_end 4, and the call after the value returns the empty optional.
std::expected<std::optional<JsonTextReader::MemberKey>, std::string>
JsonTextReader::next_member_key(bool first) {
    if (first) {
        skip_white_space();
        if (!at_end() && peek() == '}') {
            take();
            return std::nullopt;
        }
    } else {
        auto step = after_element('}', "EOF while parsing an object", "expected `,` or `}`");
        if (!step) {
            return std::unexpected(std::move(step.error()));
        }
        if (*step == ListStep::closed) {
            return std::nullopt;
        }
    }
    skip_white_space();
    if (at_end()) {
        return std::unexpected(fail_here("EOF while parsing an object"));
    }
    // A closing brace can only turn up here after a comma, since an empty object has already
    // returned above; hence the separate message.
    if (peek() != '"') {
        return std::unexpected(
            fail_at_next(peek() == '}' ? "trailing comma" : "key must be a string"));
    }
    MemberKey member;
    auto key = read_string();
    if (!key) {
        return std::unexpected(std::move(key.error()));
    }
    member.key = std::move(*key);
    // Recorded before the white space and the colon are passed, so the offset stays at the key
    // however the text is spaced.
    member.key_end = at_;
    skip_white_space();
    if (at_end()) {
        return std::unexpected(fail_here("EOF while parsing an object"));
    }
    if (peek() != ':') {
        return std::unexpected(fail_at_next("expected `:`"));
    }
    take();
    return member;
}

// Does not report the end of the text where an element should begin; it returns true, and the
// read_value that follows raises that fault.
std::expected<bool, std::string> JsonTextReader::next_element(bool first) {
    if (first) {
        skip_white_space();
        if (!at_end() && peek() == ']') {
            take();
            return false;
        }
        return true;
    }
    auto step = after_element(']', "EOF while parsing a list", "expected `,` or `]`");
    if (!step) {
        return std::unexpected(std::move(step.error()));
    }
    if (*step == ListStep::closed) {
        return false;
    }
    skip_white_space();
    if (!at_end() && peek() == ']') {
        return std::unexpected(fail_at_next("trailing comma"));
    }
    return true;
}

std::expected<void, std::string> JsonTextReader::finish() {
    skip_white_space();
    if (!at_end()) {
        return std::unexpected(fail_at_next("trailing characters"));
    }
    return {};
}

// Passes depth + 1 to its elements, which is what makes the limit in open_container count nesting
// and not the number of containers.
std::expected<nlohmann::json, std::string> JsonTextReader::read_array(std::size_t depth) {
    if (auto opened = open_container(depth); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    nlohmann::json array = nlohmann::json::array();
    for (bool first = true;; first = false) {
        auto more = next_element(first);
        if (!more) {
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) {
            return array;
        }
        auto value = read_value(depth + 1);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        array.push_back(std::move(*value));
    }
}

std::expected<nlohmann::json, std::string> JsonTextReader::read_object(std::size_t depth) {
    if (auto opened = open_container(depth); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    nlohmann::json object = nlohmann::json::object();
    for (bool first = true;; first = false) {
        auto member = next_member_key(first);
        if (!member) {
            return std::unexpected(std::move(member.error()));
        }
        // The fault was handled above, so this tests the inner optional: empty means the closing
        // brace has been taken.
        if (!*member) {
            return object;
        }
        auto value = read_value(depth + 1);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        // Assigning through the key replaces an earlier value, so {"a":1,"a":2} ends as {"a":2}. A
        // caller that must refuse repeats has to walk the members with next_member_key instead.
        object[(*member)->key] = std::move(*value);
    }
}

}  // namespace zorvane::records
