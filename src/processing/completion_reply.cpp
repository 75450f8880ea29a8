/*
 * Reads two kinds of JSON reply, a chat completion and an extraction payload, straight from the
 * text into records, so that a refusal can say where in the text it arose. Each record is
 * described by a table of fields, and read_struct walks the text against that table, calling a
 * field's reader when its value is reached. Readers nest the same way, from completion to choices
 * to message. They share one JsonTextReader whose position moves forward, so each must consume
 * exactly its own value. The first error ends the whole read.
 */
#include "src/processing/completion_reply.h"

#include <functional>
#include <span>
#include <utility>

#include "records/json_text_reader.h"
#include "records/reader_messages.h"
#include "records/record_text.h"
#include "records/value_kinds.h"

namespace zorvane::processing {
namespace {

using records::JsonTextReader;
using Outcome = std::expected<void, std::string>;

// One field of a record: its key, whether a missing key refuses the record, and how its
// value is read from where the reader stands (at `depth`).
struct FieldReader {
    std::string_view key;
    bool required = false;
    // The readers built below hold references to the record being filled, so a table must not
    // outlive that record.
    std::function<Outcome(JsonTextReader&, std::size_t depth)> read;
};

// The value the reader stands at, read whole and checked with `check`, which answers
// the reason for refusing it; the refusal is placed where the value ends.
Outcome read_leaf(JsonTextReader& reader, std::size_t depth,
                  const std::function<std::optional<std::string>(nlohmann::json&)>& check) {
    auto value = reader.read_value(depth);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    // The check answers nothing when it accepts the value and has stored it; text means refusal.
    // Since the value has already been read, broken JSON is reported before a wrong kind.
    if (auto reason = check(*value)) {
        return std::unexpected(reader.fail_here(*reason));
    }
    return {};
}

// Always fails. It still reads the value, both to name its kind in the message and so that a
// syntax error inside it is reported first.
Outcome refuse_kind(JsonTextReader& reader, std::size_t depth, std::string_view expectation) {
    auto value = reader.read_value(depth);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return std::unexpected(reader.fail_here(records::wrong_kind_reason(*value, expectation)));
}

// Moves the reader past white space even when the answer is false, so a later at_end test sees the
// true end of the text.
[[nodiscard]] bool stands_at(JsonTextReader& reader, char byte) {
    reader.skip_white_space();
    return !reader.at_end() && reader.peek() == byte;
}

// A record in its object or array form.
Outcome read_struct(JsonTextReader& reader, std::size_t depth, std::string_view name,
                    std::span<const FieldReader> fields) {
    reader.skip_white_space();
    if (stands_at(reader, '{')) {
        if (auto opened = reader.open_container(depth); !opened) {
            return opened;
        }
        std::vector<bool> seen(fields.size(), false);
        for (bool first = true;; first = false) {
            auto member = reader.next_member_key(first);
            if (!member) {
                return std::unexpected(std::move(member.error()));
            }
            if (!*member) {
                break;
            }
            std::size_t index = 0;
            while (index < fields.size() && fields[index].key != (*member)->key) {
                ++index;
            }
            // An unknown key is not an error, but its value must still be read to reach the next
            // member, and broken JSON inside it still fails.
            if (index == fields.size()) {
                auto skipped = reader.read_value(depth + 1);
                if (!skipped) {
                    return std::unexpected(std::move(skipped.error()));
                }
                continue;
            }
            // A repeated known key is refused rather than letting the last one win. The position
            // reported is just after the second key, before its value is read.
            if (seen[index]) {
                return std::unexpected(
                    records::at_position(records::duplicate_field_reason(fields[index].key),
                                         reader.position_after((*member)->key_end)));
            }
            seen[index] = true;
            if (auto read = fields[index].read(reader, depth + 1); !read) {
                return read;
            }
        }
        // Can only be judged once the object has closed. The first missing required field in table
        // order is the one reported; an absent optional field leaves its target as it was.
        for (std::size_t index = 0; index < fields.size(); ++index) {
            if (!seen[index] && fields[index].required) {
                return std::unexpected(
                    reader.fail_here(records::missing_field_reason(fields[index].key)));
            }
        }
        return {};
    }
    if (stands_at(reader, '[')) {
        if (auto opened = reader.open_container(depth); !opened) {
            return opened;
        }
        // In array form the table's order gives the meaning, and every field must be present,
        // optional ones too. The loop takes one turn more than there are fields, to see that the
        // array ends there. For the one-field Message, ["hi"] is read as the content, while [] is
        // refused with length 0.
        for (std::size_t index = 0; index <= fields.size(); ++index) {
            auto more = reader.next_element(index == 0);
            if (!more) {
                return std::unexpected(std::move(more.error()));
            }
            if (!*more) {
                if (index == fields.size()) {
                    return {};
                }
                return std::unexpected(reader.fail_here(records::invalid_length_reason(
                    index, records::struct_length_expectation(name, fields.size()))));
            }
            if (index == fields.size()) {
                break;
            }
            if (auto read = fields[index].read(reader, depth + 1); !read) {
                return read;
            }
        }
        // More elements than fields: count them for the message.
        std::size_t count = fields.size();
        // For Message, ["a","b","c"] arrives here with a read and the reader at b. The count
        // starts at 1, becomes 2 after b and 3 after c, so the message gives the full length.
        for (bool more = true; more;) {
            auto skipped = reader.read_value(depth + 1);
            if (!skipped) {
                return std::unexpected(std::move(skipped.error()));
            }
            ++count;
            auto next = reader.next_element(false);
            if (!next) {
                return std::unexpected(std::move(next.error()));
            }
            more = *next;
        }
        return std::unexpected(
            reader.fail_here(records::invalid_length_reason(count, "fewer elements in array")));
    }
    if (reader.at_end()) {
        return std::unexpected(reader.fail_here("EOF while parsing a value"));
    }
    return refuse_kind(reader, depth, records::struct_expectation(name));
}

// An optional text: null or absent reads as none.
FieldReader optional_text(std::string_view key, std::optional<std::string>& target) {
    // The field is optional in object form only. A JSON null clears the target and any other
    // non-text value is refused.
    return {key, false, [&target](JsonTextReader& reader, std::size_t depth) {
                return read_leaf(reader, depth, [&](nlohmann::json& value) -> std::optional<std::string> {
                    if (value.is_null()) {
                        target.reset();
                        return std::nullopt;
                    }
                    if (!value.is_string()) {
                        return records::wrong_kind_reason(value, "a string");
                    }
                    target = std::move(value.get_ref<std::string&>());
                    return std::nullopt;
                });
            }};
}

Outcome read_message(JsonTextReader& reader, std::size_t depth, Message& message) {
    const FieldReader fields[] = {optional_text("content", message.content)};
    return read_struct(reader, depth, "Message", fields);
}

Outcome read_choice(JsonTextReader& reader, std::size_t depth, Choice& choice) {
    const FieldReader fields[] = {
        {"message", true, [&choice](JsonTextReader& inner, std::size_t at) {
             return read_message(inner, at, choice.message);
         }}};
    return read_struct(reader, depth, "Choice", fields);
}

// Accepts an array only, unlike the records, which also have an object form. An empty array is
// valid and leaves no choices, so a caller cannot count on a first one.
Outcome read_choices(JsonTextReader& reader, std::size_t depth, std::vector<Choice>& choices) {
    if (!stands_at(reader, '[')) {
        if (reader.at_end()) {
            return std::unexpected(reader.fail_here("EOF while parsing a value"));
        }
        return refuse_kind(reader, depth, "a sequence");
    }
    if (auto opened = reader.open_container(depth); !opened) {
        return opened;
    }
    for (bool first = true;; first = false) {
        auto more = reader.next_element(first);
        if (!more) {
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) {
            return {};
        }
        Choice choice;
        if (auto read = read_choice(reader, depth + 1, choice); !read) {
            return read;
        }
        // Added only after it was read in full, so the vector never holds a half-read choice.
        choices.push_back(std::move(choice));
    }
}

// The record is returned only if it was read and finish then accepts what is left of the text; on
// failure the partly filled record is discarded.
template <typename Record>
std::expected<Record, std::string> read_whole_text(
    std::string_view text, const std::function<Outcome(JsonTextReader&, Record&)>& read) {
    JsonTextReader reader(text);
    Record record;
    if (auto outcome = read(reader, record); !outcome) {
        return std::unexpected(std::move(outcome.error()));
    }
    if (auto finished = reader.finish(); !finished) {
        return std::unexpected(std::move(finished.error()));
    }
    return record;
}

}  // namespace

// Each level of nesting adds one to the depth: the completion is at 0, its choices array at 1, a
// choice at 2, its message at 3 and the content at 4.
std::expected<ChatCompletion, std::string> read_chat_completion(std::string_view text) {
    return read_whole_text<ChatCompletion>(text, [](JsonTextReader& reader,
                                                    ChatCompletion& completion) {
        const FieldReader fields[] = {
            {"choices", true, [&completion](JsonTextReader& inner, std::size_t depth) {
                 return read_choices(inner, depth, completion.choices);
             }}};
        return read_struct(reader, 0, "ChatCompletion", fields);
    });
}

std::expected<ExtractionPayload, std::string> read_extraction_payload(std::string_view text) {
    return read_whole_text<ExtractionPayload>(text, [](JsonTextReader& reader,
                                                       ExtractionPayload& payload) {
        // The order matters for the array form, which must list all five values in this sequence,
        // with null for those that are not known.
        const FieldReader fields[] = {
            optional_text("docType", payload.doc_type),
            optional_text("fullText", payload.full_text),
            {"pageCount", false,
             [&payload](JsonTextReader& inner, std::size_t depth) {
                 return read_leaf(inner, depth, [&](nlohmann::json& value) -> std::optional<std::string> {
                     if (value.is_null()) {
                         payload.page_count.reset();
                         return std::nullopt;
                     }
                     auto count = records::read_integer<std::uint32_t>(value, "u32");
                     if (!count) {
                         return count.error();
                     }
                     payload.page_count = *count;
                     return std::nullopt;
                 });
             }},
            {"confidence", false,
             [&payload](JsonTextReader& inner, std::size_t depth) {
                 return read_leaf(inner, depth, [&](nlohmann::json& value) -> std::optional<std::string> {
                     if (value.is_null()) {
                         payload.confidence.reset();
                         return std::nullopt;
                     }
                     // Whole numbers pass as well, so 1 is stored as 1.0; a number in quotes does
                     // not. No range is imposed.
                     if (!value.is_number()) {
                         return records::wrong_kind_reason(value, "f64");
                     }
                     payload.confidence = value.get<double>();
                     return std::nullopt;
                 });
             }},
            {"fields", true, [&payload](JsonTextReader& inner, std::size_t depth) -> Outcome {
                 // Kept as raw JSON of whatever kind, null included, so only an absent key is
                 // refused. Code that uses it must check its shape first.
                 auto value = inner.read_value(depth);
                 if (!value) {
                     return std::unexpected(std::move(value.error()));
                 }
                 payload.fields = std::move(*value);
                 return {};
             }},
        };
        return read_struct(reader, 0, "ExtractionPayload", fields);
    });
}

}  // namespace zorvane::processing
