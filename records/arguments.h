// Taking one argument of a command call by its key. A call's arguments are one JSON
// object, or raw bytes when the transport carried a binary payload; either way each
// argument is read on its own, in the command's order, and the first refusal ends the
// call with the argument message naming the key, the command and the reason.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json_writer.h"
#include "records/record_table.h"
#include "records/value_kinds.h"

namespace zorvane::records {

// A binary payload in place of a JSON arguments object.
struct RawBytes {
    std::vector<std::uint8_t> bytes;
};

using ArgumentPayload = std::variant<nlohmann::json, RawBytes>;

// Parses the JSON text of a call's arguments. Refuses text that is not JSON, and
// containers nested deeper than max_json_depth, before anything is built from it.
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_arguments(std::string_view text);

// The one depth limit for every JSON text that comes in (the command line, both bridges,
// files the program reads back): containers nested deeper than `depth_limit` are refused
// before anything is built, so no reader, writer or destructor recurses without bound.
enum class JsonTextFault { not_json, too_deep };
[[nodiscard]] std::expected<nlohmann::json, JsonTextFault> parse_json_text_within_depth(
    std::string_view text, std::size_t depth_limit = max_json_depth);

// The message of a JSON text refused as arguments (also inside a bridge's request).
[[nodiscard]] std::string arguments_fault_message(JsonTextFault fault);

// The argument `key` of `command`, read by Kind (by default the kind of T). An absent key
// reads as none for an optional kind and is refused otherwise.
template <typename T, typename Kind = ValueKind<T>>
[[nodiscard]] std::expected<T, std::string> take_argument(const ArgumentPayload& payload,
                                                          std::string_view command,
                                                          std::string_view key) {
    static_assert(std::is_same_v<typename Kind::Value, T>, "the kind must read into T");
    const auto* arguments = std::get_if<nlohmann::json>(&payload);
    if (arguments == nullptr) {
        return std::unexpected(argument_message(command, key, bytes_payload_reason(command, key)));
    }
    const nlohmann::json* value = nullptr;
    if (arguments->is_object()) {
        const auto found = arguments->find(key);
        if (found != arguments->end()) {
            value = &*found;
        }
    }
    if (value == nullptr) {
        if constexpr (Kind::is_optional) {
            return T{};
        } else {
            return std::unexpected(
                argument_message(command, key, missing_key_reason(command, key)));
        }
    }
    auto read = Kind::read(*value);
    if (!read) {
        return std::unexpected(argument_message(command, key, read.error()));
    }
    return std::move(*read);
}

}  // namespace zorvane::records
