/*
 * Null, plain text and the two-item config array are written by hand here, while text lists and
 * optionals go through `encode_reply`, which picks the kind from the type: an empty list answers
 * [] and none answers null.
 */
#include "records/reply_encoders.h"

#include "records/json_writer.h"

namespace zorvane::records {

std::string encode_null_response() {
    return "null";
}

std::string encode_failure_response(std::string_view message) {
    return encode_string_response(message);
}

std::string encode_string_response(std::string_view text) {
    std::string reply;
    reply.reserve(reply_initial_capacity);
    append_json_string(reply, text);
    return reply;
}

std::string encode_string_list_response(const std::vector<std::string>& texts) {
    return encode_reply(texts);
}

std::string encode_optional_string_response(const std::optional<std::string>& text) {
    return encode_reply(text);
}

std::string encode_config_response(std::string_view host, std::uint16_t port) {
    std::string reply;
    reply.reserve(reply_initial_capacity);
    // Written by hand because the two items differ in type, and `ListKind` takes one element type.
    reply += '[';
    append_json_string(reply, host);
    reply += ',';
    append_unsigned(reply, port);
    reply += ']';
    return reply;
}

}  // namespace zorvane::records
