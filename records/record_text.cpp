#include "records/record_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

#include "records/json_writer.h"
#include "src/util/text.h"

namespace zorvane::records {
namespace {

// A small recursive-descent reader that keeps the byte offset of every token, so each
// message can say where it went wrong. Values are built as nlohmann values only so that
// the record kinds can read them.
class TextReader {
  public:
    explicit TextReader(std::string_view text) : text_(text) {}

    // The position after the first `consumed` bytes.
    [[nodiscard]] TextPosition position_after(std::size_t consumed) const {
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
    // Where the last byte read ends.
    [[nodiscard]] TextPosition here() const { return position_after(at_); }
    // Where the byte about to be read ends (faults found on looking at it).
    [[nodiscard]] TextPosition at_next() const {
        return position_after(at_ < text_.size() ? at_ + 1 : at_);
    }

    [[nodiscard]] std::string fail_here(std::string_view message) const {
        return at_position(message, here());
    }
    [[nodiscard]] std::string fail_at_next(std::string_view message) const {
        return at_position(message, at_next());
    }

    void skip_white_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                      text_[at_] == '\t' || text_[at_] == '\r')) {
            ++at_;
        }
    }
    [[nodiscard]] bool at_end() const { return at_ >= text_.size(); }
    [[nodiscard]] char peek() const { return text_[at_]; }
    void take() { ++at_; }

    [[nodiscard]] std::expected<nlohmann::json, std::string> read_value(std::size_t depth) {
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

    // The key's text; the reader stands after its closing quotation mark.
    [[nodiscard]] std::expected<std::string, std::string> read_string() {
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
        if (!util::is_valid_utf8(out)) {
            return std::unexpected(fail_here("invalid unicode code point"));
        }
        return out;
    }

  private:
    enum class ListStep { next, closed };

    // After an element of an array or a member of an object: "," goes on to the next one,
    // the closing byte ends the container.
    [[nodiscard]] std::expected<ListStep, std::string> after_element(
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

    [[nodiscard]] std::expected<std::uint32_t, std::string> read_hex4() {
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

    [[nodiscard]] std::expected<char32_t, std::string> read_unicode_escape() {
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
        return static_cast<char32_t>(0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00));
    }

    [[nodiscard]] std::expected<nlohmann::json, std::string> read_word(std::string_view word,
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

    [[nodiscard]] std::expected<nlohmann::json, std::string> read_number() {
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
        if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
            return std::unexpected(fail_here("number out of range"));
        }
        return nlohmann::json(value);
    }

    [[nodiscard]] std::expected<nlohmann::json, std::string> read_array(std::size_t depth) {
        if (depth >= max_json_depth) {
            return std::unexpected(fail_at_next("recursion limit exceeded"));
        }
        take();
        nlohmann::json array = nlohmann::json::array();
        skip_white_space();
        if (!at_end() && peek() == ']') {
            take();
            return array;
        }
        while (true) {
            auto value = read_value(depth + 1);
            if (!value) {
                return std::unexpected(std::move(value.error()));
            }
            array.push_back(std::move(*value));
            auto step = after_element(']', "EOF while parsing a list", "expected `,` or `]`");
            if (!step) {
                return std::unexpected(std::move(step.error()));
            }
            if (*step == ListStep::closed) {
                return array;
            }
            skip_white_space();
            if (!at_end() && peek() == ']') {
                return std::unexpected(fail_at_next("trailing comma"));
            }
        }
    }

  public:
    // Members in the text's order, repeated keys kept, with their positions. An object
    // nested below the outermost is folded into an nlohmann object (last key wins).
    [[nodiscard]] std::expected<std::vector<JsonMemberText>, std::string> read_members(
        std::size_t depth) {
        if (depth >= max_json_depth) {
            return std::unexpected(fail_at_next("recursion limit exceeded"));
        }
        take();
        std::vector<JsonMemberText> members;
        skip_white_space();
        if (!at_end() && peek() == '}') {
            take();
            return members;
        }
        while (true) {
            skip_white_space();
            if (at_end()) {
                return std::unexpected(fail_here("EOF while parsing an object"));
            }
            if (peek() != '"') {
                return std::unexpected(fail_at_next(peek() == '}' ? "trailing comma"
                                                                  : "key must be a string"));
            }
            JsonMemberText member;
            auto key = read_string();
            if (!key) {
                return std::unexpected(std::move(key.error()));
            }
            member.key = std::move(*key);
            member.key_end = here();
            skip_white_space();
            if (at_end()) {
                return std::unexpected(fail_here("EOF while parsing an object"));
            }
            if (peek() != ':') {
                return std::unexpected(fail_at_next("expected `:`"));
            }
            take();
            auto value = read_value(depth + 1);
            if (!value) {
                return std::unexpected(std::move(value.error()));
            }
            member.value = std::move(*value);
            member.value_end = here();
            members.push_back(std::move(member));
            auto step = after_element('}', "EOF while parsing an object", "expected `,` or `}`");
            if (!step) {
                return std::unexpected(std::move(step.error()));
            }
            if (*step == ListStep::closed) {
                return members;
            }
        }
    }

  private:
    [[nodiscard]] std::expected<nlohmann::json, std::string> read_object(std::size_t depth) {
        auto members = read_members(depth);
        if (!members) {
            return std::unexpected(std::move(members.error()));
        }
        nlohmann::json object = nlohmann::json::object();
        for (auto& member : *members) {
            object[member.key] = std::move(member.value);
        }
        return object;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::string at_position(std::string_view message, TextPosition position) {
    std::string text(message);
    text += " at line ";
    append_unsigned(text, position.line);
    text += " column ";
    append_unsigned(text, position.column);
    return text;
}

std::string duplicate_field_reason(std::string_view key) {
    std::string reason = "duplicate field `";
    reason.append(key).append("`");
    return reason;
}

std::expected<JsonObjectText, std::string> read_json_object_text(std::string_view text,
                                                                 std::string_view expectation) {
    TextReader reader(text);
    reader.skip_white_space();
    JsonObjectText object;
    if (!reader.at_end() && reader.peek() == '{') {
        auto members = reader.read_members(0);
        if (!members) {
            return std::unexpected(std::move(members.error()));
        }
        object.members = std::move(*members);
        object.end = reader.here();
    } else {
        auto value = reader.read_value(0);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        return std::unexpected(at_position(wrong_kind_reason(*value, expectation), reader.here()));
    }
    reader.skip_white_space();
    if (!reader.at_end()) {
        return std::unexpected(reader.fail_at_next("trailing characters"));
    }
    return object;
}

}  // namespace zorvane::records
