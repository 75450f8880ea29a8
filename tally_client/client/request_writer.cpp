/*
 * Builds request XML as text: the writers append tags and escaped values to a RequestWriter, and
 * finish_xml_string takes the text out and checks it. JSON values pass through two steps,
 * is_written_map_value deciding whether an element appears at all and json_value_to_xml_text
 * giving its text. Nothing tracks open elements, so every start written by a caller needs its own
 * end, in the right order.
 */
#include "tally_client/client/request_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "records/json_writer.h"
#include "src/util/numbers.h"
#include "src/util/text.h"

namespace zorvane::tally_client {
namespace {

// A double as JSON writes it (the one notation of the program's JSON writer).
std::string json_double_text(double value) {
    std::string text;
    records::append_f64(text, value);
    return text;
}

// "&", "<" and ">" always; the two quotes only when `quotes` is set. One pass, so an
// ampersand that an entity brings in is never escaped again.
std::string escape_xml(std::string_view text, bool quotes) {
    std::string escaped;
    // Room for a text with nothing to escape; entities make it longer and the string then grows by
    // itself.
    escaped.reserve(text.size());
    for (const char character : text) {
        switch (character) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += quotes ? "&quot;" : "\"";
                break;
            case '\'':
                escaped += quotes ? "&apos;" : "'";
                break;
            default:
                escaped += character;
        }
    }
    return escaped;
}

void write_start_tag(RequestWriter& writer, std::string_view name) {
    writer.append('<');
    writer.append(name);
    writer.append('>');
}

void write_end_tag(RequestWriter& writer, std::string_view name) {
    writer.append("</");
    writer.append(name);
    writer.append('>');
}

}  // namespace

// Fit for attribute values too, which stand between double quotes here; the lighter escape leaves
// quotes alone and suits only text between tags.
std::string escape_xml_full(std::string_view text) {
    return escape_xml(text, true);
}

std::string escape_xml_min(std::string_view text) {
    return escape_xml(text, false);
}

std::string format_plain_decimal(double value) {
    std::array<char, 400> buffer{};
    // Fixed notation without a precision gives the shortest digits that read back as the same
    // double, never an exponent: 0.1 stays "0.1" and 1e21 becomes a 1 with 21 zeros. The buffer
    // holds any finite double, as the longest need fewer than 400 characters.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    if (result.ec != std::errc{}) {
        return util::format_shortest(value);
    }
    return std::string(buffer.data(), result.ptr);
}

// Gives unescaped text, so the caller has to escape it. An empty result is ambiguous: it may be
// null, a number that is not finite, an empty string or a value that could not be dumped.
std::string json_value_to_xml_text(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            return {};
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case nlohmann::json::value_t::number_integer:
            return util::format_integer(value.get<std::int64_t>());
        // Kept apart from the signed case, since a value above the largest int64 would not survive
        // the conversion.
        case nlohmann::json::value_t::number_unsigned:
            return util::format_unsigned(value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float: {
            const double number = value.get<double>();
            return std::isfinite(number) ? json_double_text(number) : std::string();
        }
        case nlohmann::json::value_t::string:
            return value.get_ref<const std::string&>();
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::object:
        case nlohmann::json::value_t::binary:
            try {
                // Arrays and objects become their JSON text. dump throws when a string inside is
                // not valid UTF-8, and the value then counts as empty.
                return value.dump();
            } catch (const nlohmann::json::exception&) {
                return {};
            }
    }
    return {};
}

void write_xml_start(RequestWriter& writer, std::string_view name) {
    write_start_tag(writer, name);
}

void write_xml_end(RequestWriter& writer, std::string_view name) {
    write_end_tag(writer, name);
}

void write_xml_text_element(RequestWriter& writer, std::string_view name, std::string_view text) {
    write_start_tag(writer, name);
    writer.append(escape_xml_full(text));
    write_end_tag(writer, name);
}

// The text goes out untouched, so it must be escaped already or be markup meant as such.
void write_xml_raw_element(RequestWriter& writer, std::string_view name, std::string_view text) {
    write_start_tag(writer, name);
    writer.append(text);
    write_end_tag(writer, name);
}

// Names are written as given and only the values are escaped, so a name must already be a valid
// XML name. With no attributes this equals write_xml_start.
void write_xml_start_with_attributes(RequestWriter& writer, std::string_view name,
                                     std::span<const RequestAttribute> attributes) {
    writer.append('<');
    writer.append(name);
    for (const RequestAttribute& attribute : attributes) {
        writer.append(' ');
        writer.append(attribute.name);
        writer.append("=\"");
        writer.append(escape_xml_full(attribute.value));
        writer.append('"');
    }
    writer.append('>');
}

void write_xml_date_element(RequestWriter& writer, std::string_view name, std::string_view text) {
    const RequestAttribute type{"TYPE", "Date"};
    write_xml_start_with_attributes(writer, name, std::span(&type, 1));
    writer.append(escape_xml_full(text));
    write_end_tag(writer, name);
}

// Tells "no element" from "empty element": null, NaN and infinity are left out, while an empty
// string is written as an element without text.
bool is_written_map_value(const nlohmann::json& value) {
    if (value.is_null() || value.is_discarded()) {
        return false;
    }
    return !value.is_number_float() || std::isfinite(value.get<double>());
}

void write_map_element(RequestWriter& writer, std::string_view name, const nlohmann::json& value) {
    if (!is_written_map_value(value)) {
        return;
    }
    // Always escaped whole: a value comes from the user or from TallyPrime's own answers,
    // and "&#4; Primary" typed by a user is that text, not TallyPrime's reserved mark. The
    // program's built-in reserved values are written verbatim by their writers
    // (write_xml_raw_element), never through a map.
    write_xml_raw_element(writer, name, escape_xml_min(json_value_to_xml_text(value)));
}

void write_map_field(RequestWriter& writer, const MasterMap& object, std::string_view key) {
    // A caller may pass any JSON value; one that is not an object has no fields and adds nothing.
    if (!object.is_object()) {
        return;
    }
    const auto member = object.find(key);
    if (member != object.end()) {
        write_map_element(writer, key, *member);
    }
}

// Arrays have no element of their own in the XML: "A" with [1, null, 2] gives two A elements, 1
// and 2, and an empty array gives none. Nested arrays flatten the same way, each item under the
// same name.
void write_json_element(RequestWriter& writer, std::string_view name, const nlohmann::json& value) {
    if (value.is_array()) {
        for (const nlohmann::json& element : value) {
            write_json_element(writer, name, element);
        }
        return;
    }
    if (value.is_object()) {
        // An object keeps its tags even when it is empty or all its members are null.
        write_start_tag(writer, name);
        // Members come in the object's own order, which for nlohmann::json is sorted by key and
        // not the order of insertion. Where TallyPrime needs a fixed order, fields have to be
        // written one by one.
        for (auto member = value.begin(); member != value.end(); ++member) {
            write_json_element(writer, member.key(), *member);
        }
        write_end_tag(writer, name);
        return;
    }
    write_map_element(writer, name, value);
}

// Writes the members without an element around them. For an array, each object in it adds its
// members in turn; bare numbers and texts have no name to be written under and are dropped.
void write_json_children(RequestWriter& writer, const nlohmann::json& value) {
    if (value.is_object()) {
        for (auto member = value.begin(); member != value.end(); ++member) {
            write_json_element(writer, member.key(), *member);
        }
    } else if (value.is_array()) {
        for (const nlohmann::json& element : value) {
            write_json_children(writer, element);
        }
    }
}

void write_current_company(RequestWriter& writer, std::optional<std::string_view> company) {
    if (!company) {
        return;
    }
    const std::string_view trimmed = util::trim_unicode_whitespace(*company);
    // A company name of blanks alone counts as none, so no empty SVCURRENTCOMPANY is sent.
    if (!trimmed.empty()) {
        write_xml_text_element(writer, "SVCURRENTCOMPANY", trimmed);
    }
}

std::expected<std::string, TallySdkError> finish_xml_string(RequestWriter&& writer) {
    // Taking the text uses the writer up, also when the check below fails; a caller cannot go on
    // appending to it.
    std::string text = std::move(writer).take();
    // The writers append bytes unchecked, so this one pass over the finished text covers all names
    // and values at once.
    if (!util::is_valid_utf8(text)) {
        return std::unexpected(TallySdkError::xml("request text is not valid UTF-8"));
    }
    return text;
}

}  // namespace zorvane::tally_client
