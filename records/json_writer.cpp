#include "records/json_writer.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "src/util/text.h"

namespace zorvane::records {
namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

// The bytes of `word` that need an escape in a JSON string (a control character below 0x20,
// a quote, a backslash), each marked by its high bit. The lowest mark is exact (marks above
// it may not be), which is all that finding the first such byte needs.
std::uint64_t escape_marks(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    const auto zero_bytes = [](std::uint64_t value) {
        return (value - ones) & ~value & util::high_bits;
    };
    const auto below_space = (word - ones * 0x20) & ~word & util::high_bits;
    return below_space | zero_bytes(word ^ (ones * '"')) | zero_bytes(word ^ (ones * '\\'));
}

bool needs_escape(unsigned char byte) {
    return byte < 0x20 || byte == '"' || byte == '\\';
}

// Whether the text is ASCII that needs no escape, the usual case for ids, dates, hashes and
// names: such a text is written as it is, with no check of its UTF-8 and no escape scan.
// The last few bytes are read as a word padded with spaces.
bool plain_ascii(std::string_view text) {
    std::uint64_t marks = 0;
    std::size_t index = 0;
    for (; index + 8 <= text.size(); index += 8) {
        const auto word = util::eight_bytes_at(text, index);
        marks |= escape_marks(word) | (word & util::high_bits);
    }
    if (index < text.size()) {
        std::uint64_t word = 0x2020202020202020ULL;
        std::memcpy(&word, text.data() + index, text.size() - index);
        marks |= escape_marks(word) | (word & util::high_bits);
    }
    return marks == 0;
}

void append_escaped_valid(std::string& out, std::string_view text) {
    // Words are read in memory order, so the first byte is the lowest.
    static_assert(std::endian::native == std::endian::little);
    std::size_t plain_from = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        // Long texts go a word at a time: a plain word is passed over, else the scan moves
        // straight to its first byte to escape.
        if (index + 8 <= text.size()) {
            const auto marks = escape_marks(util::eight_bytes_at(text, index));
            if (marks == 0) {
                index += 8;
                continue;
            }
            index += static_cast<std::size_t>(std::countr_zero(marks)) / 8;
        } else if (!needs_escape(static_cast<unsigned char>(text[index]))) {
            ++index;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[index]);
        out.append(text.substr(plain_from, index - plain_from));
        plain_from = index + 1;
        ++index;
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += hex_digits[byte >> 4];
                out += hex_digits[byte & 0x0f];
        }
    }
    out.append(text.substr(plain_from));
}

// Takes the digits and the decimal exponent of the shortest round-trip form from the
// scientific text std::to_chars gives ("-1.2345e+02") and lays them out in our notation.
template <typename Float>
void append_float(std::string& out, Float value, int lowest_plain, int highest_plain) {
    if (!std::isfinite(value)) {
        append_null(out);
        return;
    }
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));

    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    const auto e_at = text.find('e');
    std::string_view mantissa = text.substr(0, e_at);
    int exponent = 0;
    std::from_chars(text.data() + e_at + (text[e_at + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);

    std::array<char, 40> digit_buffer{};
    std::size_t digit_count = 0;
    for (const char character : mantissa) {
        if (character != '.') {
            digit_buffer[digit_count++] = character;
        }
    }
    const std::string_view digits(digit_buffer.data(), digit_count);

    if (negative) {
        out += '-';
    }
    if (exponent >= lowest_plain && exponent <= highest_plain) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits);
            return;
        }
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            out.append(digits);
            out.append(whole - digits.size(), '0');
            out += ".0";
        } else {
            out.append(digits.substr(0, whole));
            out += '.';
            out.append(digits.substr(whole));
        }
        return;
    }
    out += digits.front();
    if (digits.size() > 1) {
        out += '.';
        out.append(digits.substr(1));
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    append_unsigned(out, static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent));
}

void append_json_value_at(std::string& out, const nlohmann::json& value, std::size_t depth) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
            append_null(out);
            return;
        case Type::boolean:
            append_bool(out, value.get<bool>());
            return;
        case Type::number_integer:
            append_signed(out, value.get<std::int64_t>());
            return;
        case Type::number_unsigned:
            append_unsigned(out, value.get<std::uint64_t>());
            return;
        case Type::number_float:
            append_f64(out, value.get<double>());
            return;
        case Type::string:
            append_json_string(out, value.get_ref<const std::string&>());
            return;
        case Type::binary:
            append_null(out);
            return;
        case Type::array:
        case Type::object:
            break;
    }
    if (depth >= max_json_depth) {
        append_null(out);
        return;
    }
    const bool is_object = value.is_object();
    out += is_object ? '{' : '[';
    bool first = true;
    for (auto item = value.begin(); item != value.end(); ++item) {
        if (!first) {
            out += ',';
        }
        first = false;
        if (is_object) {
            append_json_string(out, item.key());
            out += ':';
        }
        append_json_value_at(out, item.value(), depth + 1);
    }
    out += is_object ? '}' : ']';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    if (plain_ascii(text)) {
        // Quotes and text in one step: one check of the room, one copy.
        // (The size handed to the writer is not used: this library's may exceed the one asked for.)
        const std::size_t at = out.size();
        const std::size_t end = at + text.size() + 2;
        out.resize_and_overwrite(end, [&](char* bytes, std::size_t) {
            bytes[at] = '"';
            std::memcpy(bytes + at + 1, text.data(), text.size());
            bytes[end - 1] = '"';
            return end;
        });
        return;
    }
    out += '"';
    if (util::is_valid_utf8(text)) {
        append_escaped_valid(out, text);
    } else {
        append_escaped_valid(out, util::replace_invalid_utf8(text));
    }
    out += '"';
}

void append_bool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

void append_null(std::string& out) {
    out += "null";
}

void append_signed(std::string& out, std::int64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

void append_unsigned(std::string& out, std::uint64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

void append_u128(std::string& out, unsigned __int128 value) {
    std::array<char, 40> buffer{};
    std::size_t start = buffer.size();
    do {
        buffer[--start] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    out.append(buffer.data() + start, buffer.size() - start);
}

void append_f64(std::string& out, double value) {
    append_float(out, value, -5, 15);
}

void append_f32(std::string& out, float value) {
    append_float(out, value, -6, 12);
}

void append_json_value(std::string& out, const nlohmann::json& value) {
    append_json_value_at(out, value, 0);
}

}  // namespace zorvane::records
