// Reading one record from a whole JSON text: a file we keep (the stored session) or the
// answer of a peer (the platform's sign-in answers). Unlike command arguments, which
// arrive already parsed, these are read from their text, so the reader can refuse what a
// parsed tree hides: a key given twice, and anything but white space after the value. Its
// messages end with the place of the fault, " at line {} column {}" (line from 1; column
// the 1-based byte of the last character read on that line, 0 right after a line break).
//
//   auto session = records::read_record_text<StoredSession>(text);
//   // "missing field `scope` at line 11 column 1", "duplicate field `name` at line 3 column 8"
//
// Keys the record does not name are skipped, whatever their value (also when repeated);
// each named key is read by its kind as in record_table.h, so the reasons are the same as
// for arguments ("invalid type: floating point `3600.0`, expected u64"). The record must
// be a JSON object: anything else is refused as "invalid type: ..., expected struct
// {name}". Nesting deeper than records::max_json_depth is refused. Pure; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json_text_reader.h"
#include "records/reader_messages.h"
#include "records/record_table.h"

namespace zorvane::records {

// One member of the outermost object, in the order of the text.
struct JsonMemberText {
    std::string key;
    nlohmann::json value;
    // Just after the key's closing quotation mark, and just after the value.
    TextPosition key_end;
    TextPosition value_end;
};

struct JsonObjectText {
    std::vector<JsonMemberText> members;
    // Just after the closing brace.
    TextPosition end;
};

// Reads white space, one JSON object, white space and the end of the text. A value of
// another kind is refused with the invalid-type reason for `expectation`; a syntax fault
// with its own message ("expected `,` or `}`", "EOF while parsing an object",
// "trailing characters", ...). Every message ends with its position.
[[nodiscard]] std::expected<JsonObjectText, std::string> read_json_object_text(
    std::string_view text, std::string_view expectation);

// "duplicate field `{key}`"
[[nodiscard]] std::string duplicate_field_reason(std::string_view key);

template <DeclaredRecord Record>
[[nodiscard]] std::expected<Record, std::string> read_record_text(std::string_view text) {
    const auto& table = Record::record_table();
    auto object = read_json_object_text(text, struct_expectation(table.name));
    if (!object) {
        return std::unexpected(std::move(object.error()));
    }
    Record record{};
    std::array<bool, std::remove_cvref_t<decltype(table)>::key_count> seen{};
    std::optional<std::string> failure;
    for (const JsonMemberText& member : object->members) {
        detail::visit_fields(table, [&](std::size_t index, const auto& field) {
            if (field.key != member.key) {
                return true;
            }
            if (seen[index]) {
                failure = at_position(duplicate_field_reason(field.key), member.key_end);
                return false;
            }
            seen[index] = true;
            if (auto reason = detail::read_field(field, member.value, record)) {
                failure = at_position(*reason, member.value_end);
            }
            return false;
        });
        if (failure) {
            return std::unexpected(std::move(*failure));
        }
    }
    if (const auto missing = detail::settle_absent_fields(table, seen, record)) {
        return std::unexpected(at_position(missing_field_reason(*missing), object->end));
    }
    return record;
}

}  // namespace zorvane::records
