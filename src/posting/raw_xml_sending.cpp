/*
 * Sends an envelope written elsewhere and judges from the answer whether the books moved. The
 * check looks up the request name in the header and returns a trimmed view into the caller's text,
 * and that view is what the send expects. The send labels the gateway with the purpose, keeps the
 * answer unchanged and reads import counters only when the same header lookup says the request was
 * an import.
 */
#include "src/posting/raw_xml_sending.h"

#include <chrono>

#include "src/masters/gateway_calls.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/text.h"
#include "tally_client/client/import_result.h"

namespace zorvane::posting {
namespace {

constexpr std::chrono::seconds send_timeout{120};

// The TALLYREQUEST inside the envelope's first HEADER element, with or without attributes.
std::optional<std::string> header_request(std::string_view envelope) {
    // Each opener ends in ">" or a space, so a longer tag such as <HEADERS> does not match. The
    // bare form is tried first over the whole text.
    for (const std::string_view opener : {"<HEADER>", "<HEADER "}) {
        const std::size_t open = envelope.find(opener);
        if (open == std::string_view::npos) {
            continue;
        }
        const std::size_t close = envelope.find("</HEADER>", open);
        if (close == std::string_view::npos) {
            // An unclosed header ends the search; the other opener is not tried.
            return std::nullopt;
        }
        return tally::xml_child_text(envelope.substr(open, close - open), "TALLYREQUEST");
    }
    return std::nullopt;
}

}  // namespace

std::string send_xml_operation_label(const std::optional<std::string>& purpose) {
    const std::string_view label = purpose ? util::trim_unicode_whitespace(*purpose) : "";
    return label.empty() ? std::string("tally_send_xml") : "tally_send_xml:" + std::string(label);
}

std::expected<std::string_view, std::string> check_sendable_envelope(std::string_view envelope) {
    const std::string_view trimmed = util::trim_unicode_whitespace(envelope);
    if (trimmed.empty()) {
        return std::unexpected("envelope is required");
    }
    // Measured in bytes after trimming; an envelope of exactly the limit still passes.
    if (trimmed.size() > largest_sendable_envelope) {
        return std::unexpected("envelope is larger than 32 MiB");
    }
    if (!header_request(trimmed)) {
        return std::unexpected("envelope has no HEADER with a TALLYREQUEST");
    }
    return trimmed;
}

std::expected<SentXml, std::string> tally_send_xml_blocking(const tally::TallyConnection& connection,
                                                            std::string_view envelope,
                                                            const std::optional<std::string>& purpose,
                                                            tally::GatewayRuntime& runtime) {
    auto gateway = masters::open_gateway(connection, send_timeout, send_xml_operation_label(purpose));
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    auto answer = tally::run_raw_tally_request_as_answered(*gateway, envelope, runtime);
    if (!answer) {
        return std::unexpected(tally_client::describe_tally_error(answer.error()));
    }
    SentXml sent{std::move(*answer), false};
    // Compared without regard to ASCII case. For an export the flag stays false, so the caller
    // keeps its caches.
    if (util::ascii_iequals(header_request(envelope).value_or(""), "Import Data")) {
        const tally_client::ImportResult counters = tally_client::read_import_result(sent.answer);
        sent.books_changed = counters.created > 0 || counters.altered > 0 || counters.deleted > 0;
    }
    return sent;
}

}  // namespace zorvane::posting
