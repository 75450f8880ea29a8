// The one road of a TallyPrime command: take the connection snapshot (the company argument,
// trimmed, in place of the selected company when it is not blank), run the blocking body with
// it, and answer the body's value as JSON or the body's message as the failure. The body runs
// on the command's own thread, which the command pool lets block; it never touches
// TallyState, only the snapshot it is handed. An exception that escapes a body is answered by
// the dispatcher as the command's unexpected failure.
//
//   return answer_tally_command(tally, company, [&](tally::TallyConnection connection) {
//       return tally_ledger_tds_info_blocking(connection, company, ledger);
//   });
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "records/reply_encoders.h"
#include "src/command_kit/command_reply.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

// The value as its JSON reply, the message as the failure.
template <typename Value>
[[nodiscard]] command_kit::CommandReply reply_from(std::expected<Value, std::string> result) {
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    return records::encode_reply(*result);
}

template <typename Body>
[[nodiscard]] command_kit::CommandReply answer_tally_command(const tally::TallyState& state,
                                                     const std::optional<std::string>& company,
                                                     Body&& body) {
    return reply_from(
        std::forward<Body>(body)(tally::tally_connection_for_company(state, company)));
}

}  // namespace zorvane::masters
