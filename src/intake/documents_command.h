// The shape every document command body shares: refuse a call made before set-up
// registered the documents state, read the arguments, run the operation on that state,
// and write its result (null for an operation that answers nothing; a result written as
// its reply already is answered as it is).
#pragma once

#include <expected>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "records/reply_encoders.h"
#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/documents/documents_state.h"

namespace zorvane::intake {

// Reads the arguments `keys` as Arguments..., then answers body(state, arguments...).
template <typename... Arguments, typename Parts, typename Body, typename... Keys>
command_kit::CommandReply run_documents_command(const Parts& parts,
                                                const command_kit::CommandCall& call, Body&& body,
                                                Keys... keys) {
    if (!parts.documents || !parts.folders) {
        return std::unexpected(command_kit::state_not_managed_message(call.command, "state"));
    }
    auto arguments = command_kit::read_arguments<Arguments...>(call, keys...);
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    auto result =
        std::apply([&](auto&... values) { return body(*parts.documents, values...); }, *arguments);
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    using Value = typename decltype(result)::value_type;
    if constexpr (std::is_void_v<Value>) {
        return records::encode_null_response();
    } else if constexpr (std::is_same_v<Value, records::WrittenReply>) {
        return std::move(result->json);
    } else {
        return records::encode_reply(*result);
    }
}

}  // namespace zorvane::intake
