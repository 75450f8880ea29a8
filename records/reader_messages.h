// The texts with which argument reading refuses a call. A reason says what was found and
// what was expected, never where inside the argument; the argument message wraps it with
// the key and the command. The user interface shows these texts and tests compare them
// byte for byte, so every one of them is built here and nowhere else.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvane::records {

// "invalid args `{key}` for command `{command}`: {reason}"
[[nodiscard]] std::string argument_message(std::string_view command, std::string_view key,
                                           std::string_view reason);

// "command {command} missing required key {key}"
[[nodiscard]] std::string missing_key_reason(std::string_view command, std::string_view key);

// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
[[nodiscard]] std::string bytes_payload_reason(std::string_view command, std::string_view key);

// "missing field `{key}`"
[[nodiscard]] std::string missing_field_reason(std::string_view key);

// "invalid type: {description}, expected {expectation}"
[[nodiscard]] std::string invalid_type_reason(std::string_view description,
                                              std::string_view expectation);

// "invalid value: {description}, expected {expectation}"
[[nodiscard]] std::string invalid_value_reason(std::string_view description,
                                               std::string_view expectation);

// "invalid length {length}, expected {expectation}"
[[nodiscard]] std::string invalid_length_reason(std::size_t length, std::string_view expectation);

// "unknown variant `{found}`, expected `a`" / "`a` or `b`" / "one of `a`, `b`, `c`"
[[nodiscard]] std::string unknown_variant_reason(std::string_view found,
                                                 std::span<const std::string_view> spellings);

// What a found value is called in a reason: null, boolean `true`, integer `5`, floating
// point `2.0`, string "12", sequence, map.
[[nodiscard]] std::string describe_json(const nlohmann::json& value);

// The invalid-type reason for `value`, the usual way a reader refuses a wrong kind.
[[nodiscard]] std::string wrong_kind_reason(const nlohmann::json& value,
                                            std::string_view expectation);

// "struct {name}", the expectation of a record; with its key count for array records:
// "struct {name} with {n} elements" ("element" when n is 1).
[[nodiscard]] std::string struct_expectation(std::string_view name);
[[nodiscard]] std::string struct_length_expectation(std::string_view name, std::size_t key_count);

}  // namespace zorvane::records
