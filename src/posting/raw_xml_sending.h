// Sending an envelope the user interface wrote itself, unchanged but trimmed, and answering
// TallyPrime's text as it came (a LINEERROR is an answer, not a failure). Before anything is
// sent the envelope must be of a sendable size and say what it is (HEADER with a
// TALLYREQUEST); imports, alterations and deletions stay allowed, since approving writes is
// the user interface's part. The call is labelled with the caller's purpose for the logs.
// Blocks for one gateway call; any thread but the asynchronous scheduler's.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::posting {

// Envelopes above this many bytes are refused.
inline constexpr std::size_t largest_sendable_envelope = 32u * 1024 * 1024;

// "tally_send_xml", or "tally_send_xml:{purpose}" with the trimmed purpose when it is not
// blank.
[[nodiscard]] std::string send_xml_operation_label(const std::optional<std::string>& purpose);

// The trimmed envelope when it may be sent; else "envelope is required", "envelope is larger
// than 32 MiB" or "envelope has no HEADER with a TALLYREQUEST".
[[nodiscard]] std::expected<std::string_view, std::string> check_sendable_envelope(
    std::string_view envelope);

struct SentXml {
    std::string answer;
    // An Import Data request whose answer counted something created, altered or deleted.
    bool books_changed = false;
};

// Sends the checked envelope (120 s) and answers TallyPrime's text; the failure is the client's
// text.
[[nodiscard]] std::expected<SentXml, std::string> tally_send_xml_blocking(
    const tally::TallyConnection& connection, std::string_view envelope,
    const std::optional<std::string>& purpose,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::posting
