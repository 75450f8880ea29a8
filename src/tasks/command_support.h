// What the task, rule and audit command bodies share: the documents pool from the
// documents store and the turning of a store's result into the reply.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "records/reply_encoders.h"
#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/documents/connection_pool.h"
#include "src/documents/db_error.h"
#include "src/documents/documents_state.h"
#include "src/tasks/task_error.h"

namespace zorvane::tasks {

// The documents database pool, or the refusal of a command that ran before set-up opened
// the database.
[[nodiscard]] inline std::expected<documents::ConnectionPool*, std::string> documents_pool(
    documents::DocumentsState* documents, const command_kit::CommandCall& call) {
    if (!documents) {
        return std::unexpected(command_kit::state_not_managed_message(call.command, "state"));
    }
    return documents->pool.get();
}

// Takes the pool, reads the arguments `keys` as the types T... and calls
// body(pool, arguments...); a missing database or a refused argument is answered first.
//   return with_arguments<std::string>(documents, call, {"id"}, [](auto& pool, auto& id) {...});
template <typename... T, typename Body>
[[nodiscard]] command_kit::CommandReply with_arguments(
    documents::DocumentsState* documents, const command_kit::CommandCall& call,
    const std::array<std::string_view, sizeof...(T)>& keys, Body&& body) {
    const auto pool = documents_pool(documents, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    auto arguments = std::apply(
        [&](auto... key) { return command_kit::read_arguments<T...>(call, key...); }, keys);
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    return std::apply([&](auto&... values) { return body(**pool, values...); }, *arguments);
}

// The failure's message, so a body can `return std::unexpected(message_of(error))`.
[[nodiscard]] inline std::string message_of(TaskError error) {
    return std::move(error.message);
}
[[nodiscard]] inline std::string message_of(documents::DbError error) {
    return std::move(error.message);
}

// The reply of a store's result: the value written as JSON, or the failure's message.
template <typename T, typename E>
[[nodiscard]] command_kit::CommandReply reply_of(std::expected<T, E> result) {
    if (!result) {
        return std::unexpected(message_of(std::move(result.error())));
    }
    return records::encode_reply(*result);
}

}  // namespace zorvane::tasks
