/*
 * Builds the refusal texts of the record readers out of keys, found values and expectations.
 * describe_json gives a found JSON value its name, wrong_kind_reason joins that name to an
 * expectation, and argument_message puts a finished reason behind the key and the command. The
 * readers in record_table.h ask for a reason when a required key is absent, a record has the wrong
 * kind or an array the wrong length. Functions here share no changing state, so calls need no
 * order.
 */
#include "records/reader_messages.h"

#include <initializer_list>

#include "records/json_writer.h"
#include "src/util/text.h"

namespace zorvane::records {
namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

// A text inside a description: between quotation marks, with quotation marks, backslashes
// and control characters escaped by a backslash (\n, \r, \t, \0 by letter, the others as
// \u{hex}), so a description stays on one line whatever the caller sent.
void append_quoted_for_description(std::string& out, std::string_view text) {
    // Invalid bytes are replaced before the scan, so a 0xC2 met below is the lead byte of a
    // two-byte character.
    const std::string valid =
        util::is_valid_utf8(text) ? std::string(text) : util::replace_invalid_utf8(text);
    out += '"';
    std::size_t index = 0;
    while (index < valid.size()) {
        const auto byte = static_cast<unsigned char>(valid[index]);
        char32_t character = byte;
        std::size_t length = 1;
        if (byte == 0xC2 && index + 1 < valid.size()) {
            // U+0080..U+00BF: the C1 controls live at U+0080..U+009F.
            character = static_cast<unsigned char>(valid[index + 1]) & 0x3F;
            character |= 0x80;
            length = 2;
        }
        const bool control = character < 0x20 || (character >= 0x7F && character <= 0x9F);
        if (character == '"' || character == '\\') {
            out += '\\';
            out += static_cast<char>(character);
        } else if (character == '\n') {
            // Line feed, carriage return, tab and zero also count as control, so their branches
            // must stay ahead of the hex branch.
            out += "\\n";
        } else if (character == '\r') {
            out += "\\r";
        } else if (character == '\t') {
            out += "\\t";
        } else if (character == 0) {
            out += "\\0";
        } else if (control) {
            out += "\\u{";
            if (character >= 0x10) {
                out += hex_digits[character >> 4];
            }
            out += hex_digits[character & 0x0F];
            out += '}';
        } else {
            out.append(valid, index, length);
        }
        index += length;
    }
    out += '"';
}

// The pieces are copied into a new string, so the views need to live only until the call returns.
std::string concat(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const auto piece : pieces) {
        text.append(piece);
    }
    return text;
}

}  // namespace

std::string argument_message(std::string_view command, std::string_view key,
                             std::string_view reason) {
    return concat({"invalid args `", key, "` for command `", command, "`: ", reason});
}

// Names the command and key itself; passed to argument_message as the reason, the full text shows
// both twice.
std::string missing_key_reason(std::string_view command, std::string_view key) {
    return concat({"command ", command, " missing required key ", key});
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
    return concat({"command ", command, " expected a value for key ", key,
                   " but the IPC call used a bytes payload"});
}

// Used for the first absent key, in declaration order, that is neither optional nor defaulted.
std::string missing_field_reason(std::string_view key) {
    return concat({"missing field `", key, "`"});
}

std::string invalid_type_reason(std::string_view description, std::string_view expectation) {
    return concat({"invalid type: ", description, ", expected ", expectation});
}

std::string invalid_value_reason(std::string_view description, std::string_view expectation) {
    return concat({"invalid value: ", description, ", expected ", expectation});
}

// For an array that is too short, the length is the index of the first element lacking: one string
// for DeleteVoucherInput gives "invalid length 1, expected struct DeleteVoucherInput with 3
// elements".
std::string invalid_length_reason(std::size_t length, std::string_view expectation) {
    std::string reason = "invalid length ";
    append_unsigned(reason, length);
    reason.append(", expected ").append(expectation);
    return reason;
}

std::string unknown_variant_reason(std::string_view found,
                                   std::span<const std::string_view> spellings) {
    std::string reason = "unknown variant `";
    reason.append(found).append("`, expected ");
    if (spellings.size() == 2) {
        reason.append("`").append(spellings[0]).append("` or `").append(spellings[1]).append("`");
        return reason;
    }
    // A single spelling skips both special forms and is written by the loop alone; with no
    // spellings the text ends after "expected ".
    if (spellings.size() > 2) {
        reason += "one of ";
    }
    bool first = true;
    for (const auto spelling : spellings) {
        if (!first) {
            reason += ", ";
        }
        first = false;
        reason.append("`").append(spelling).append("`");
    }
    return reason;
}

std::string describe_json(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    std::string description;
    // Number cases break out to share the closing backtick after the switch; the other cases
    // return a complete description.
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
            return "null";
        case Type::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Type::number_integer:
            description = "integer `";
            append_signed(description, value.get<std::int64_t>());
            break;
        // The JSON parser keeps non-negative integers as unsigned, so reading them as 64-bit
        // unsigned holds values above the signed range.
        case Type::number_unsigned:
            description = "integer `";
            append_unsigned(description, value.get<std::uint64_t>());
            break;
        case Type::number_float:
            description = "floating point `";
            append_f64(description, value.get<double>());
            break;
        case Type::string:
            description = "string ";
            append_quoted_for_description(description, value.get_ref<const std::string&>());
            // Returns here because the text already carries its own closing quotation mark.
            return description;
        case Type::binary:
        case Type::array:
            return "sequence";
        case Type::object:
            return "map";
    }
    description += '`';
    return description;
}

// The integer 5 where a DeleteVoucherInput belongs gives "invalid type: integer `5`, expected
// struct DeleteVoucherInput".
std::string wrong_kind_reason(const nlohmann::json& value, std::string_view expectation) {
    return invalid_type_reason(describe_json(value), expectation);
}

std::string struct_expectation(std::string_view name) {
    std::string expectation = "struct ";
    expectation.append(name);
    return expectation;
}

std::string struct_length_expectation(std::string_view name, std::size_t key_count) {
    std::string expectation = struct_expectation(name);
    expectation += " with ";
    append_unsigned(expectation, key_count);
    expectation += key_count == 1 ? " element" : " elements";
    return expectation;
}

}  // namespace zorvane::records
