// Turning a command's result into its reply text. Every reply is one compact JSON value
// written straight into a fresh text that starts with room for 128 bytes; a failing
// command's reply is its message as a JSON string. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_table.h"
#include "records/value_kinds.h"

namespace zorvane::records {

inline constexpr std::size_t reply_initial_capacity = 128;

// The reply of any result by its kind: a record as its object, a list as an array, an
// optional as null or the value.
template <typename T, typename Kind = ValueKind<T>>
[[nodiscard]] std::string encode_reply(const T& result) {
    std::string reply;
    reply.reserve(reply_initial_capacity);
    Kind::write(reply, result);
    return reply;
}

// A result already written as its JSON reply (a long list written row by row, with no
// list of records built first): the command answers the text as it is.
struct WrittenReply {
    std::string json;
};

// The reply of a command whose result is nothing.
[[nodiscard]] std::string encode_null_response();

// A failing command's message as a JSON string.
[[nodiscard]] std::string encode_failure_response(std::string_view message);

[[nodiscard]] std::string encode_string_response(std::string_view text);
[[nodiscard]] std::string encode_string_list_response(const std::vector<std::string>& texts);
[[nodiscard]] std::string encode_optional_string_response(const std::optional<std::string>& text);

// ["host",9000]
[[nodiscard]] std::string encode_config_response(std::string_view host, std::uint16_t port);

}  // namespace zorvane::records
