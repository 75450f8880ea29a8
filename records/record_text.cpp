/*
 * Turns a JSON text into the list of its outermost members, each with the positions that later
 * messages need. read_json_object_text looks at the first character, lets read_members walk an
 * object, and refuses any other value by its kind. One reader carries the place in the text
 * through all steps, so their order matters.
 */
#include "records/record_text.h"

#include "records/json_text_reader.h"

namespace zorvane::records {
namespace {

// Members of the object the reader stands at, in the text's order, repeated keys kept,
// with their positions. Objects nested below it are folded (last key wins).
[[nodiscard]] std::expected<std::vector<JsonMemberText>, std::string> read_members(
    JsonTextReader& reader) {
    if (auto opened = reader.open_container(0); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    std::vector<JsonMemberText> members;
    for (bool first = true;; first = false) {
        auto key = reader.next_member_key(first);
        if (!key) {
            return std::unexpected(std::move(key.error()));
        }
        // No key and no error means the object has closed; an empty object gives an empty list.
        if (!*key) {
            return members;
        }
        JsonMemberText member;
        member.key = std::move((*key)->key);
        member.key_end = reader.position_after((*key)->key_end);
        auto value = reader.read_value(1);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        member.value = std::move(*value);
        // Must be taken right after the value, before the next key moves the reader on.
        member.value_end = reader.here();
        members.push_back(std::move(member));
    }
}

}  // namespace

// Carries no position; read_record_text adds the end of the repeated key.
std::string duplicate_field_reason(std::string_view key) {
    std::string reason = "duplicate field `";
    reason.append(key).append("`");
    return reason;
}

std::expected<JsonObjectText, std::string> read_json_object_text(std::string_view text,
                                                                 std::string_view expectation) {
    JsonTextReader reader(text);
    reader.skip_white_space();
    JsonObjectText object;
    if (!reader.at_end() && reader.peek() == '{') {
        auto members = read_members(reader);
        if (!members) {
            return std::unexpected(std::move(members.error()));
        }
        object.members = std::move(*members);
        // Taken before finish() reads on, since a missing field is reported just after the brace.
        object.end = reader.here();
    } else {
        // The whole value is read first, so a syntax fault inside it is reported ahead of the
        // wrong kind.
        auto value = reader.read_value(0);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        return std::unexpected(at_position(wrong_kind_reason(*value, expectation), reader.here()));
    }
    if (auto finished = reader.finish(); !finished) {
        return std::unexpected(std::move(finished.error()));
    }
    return object;
}

}  // namespace zorvane::records
