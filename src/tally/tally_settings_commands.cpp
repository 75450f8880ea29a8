#include "src/tally/tally_settings_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "records/reader_messages.h"
#include "records/reply_encoders.h"
#include "src/documents/documents_state.h"
#include "src/tally/status_check.h"
#include "src/tally/tally_host.h"

namespace zorvane::tally {

command_kit::CommandReply tally_status_command(TallyState& tally, const command_kit::CommandCall&) {
    return records::encode_reply(read_tally_status(tally));
}

command_kit::CommandReply tally_set_config_command(TallyParts parts,
                                                   const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::string, std::uint16_t>(call, "host", "port");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    auto& [host, port] = *arguments;
    // Port 0 is no port to call: the settings reader ignores it, and so does this command
    // rather than storing a connection that can never work.
    if (port == 0) {
        return std::unexpected(records::argument_message(
            call.command, "port",
            records::invalid_value_reason("integer `0`", "a port from 1 to 65535")));
    }
    // The host ends up in the gateway's URL: refuse anything that could make it another
    // address than a host name or an IP address.
    if (auto valid = check_tally_host(host); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    // A company of the same name on another TallyPrime is other books: neither its groups nor
    // its vouchers may answer from what was read of the previous one.
    if (write_tally_config(parts.tally, std::move(host), port) && parts.documents) {
        documents::clear_day_book_cache(*parts.documents);
    }
    return records::encode_null_response();
}

command_kit::CommandReply tally_get_config_command(TallyState& tally,
                                                   const command_kit::CommandCall&) {
    const auto [host, port] = read_tally_config(tally);
    return records::encode_config_response(host, port);
}

command_kit::CommandReply tally_set_company_command(TallyState& tally,
                                                    const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::optional<std::string>>(call, "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    write_tally_company(tally, std::get<0>(*arguments));
    return records::encode_null_response();
}

command_kit::CommandReply tally_get_company_command(TallyState& tally,
                                                    const command_kit::CommandCall&) {
    return records::encode_optional_string_response(read_tally_company(tally));
}

namespace {

std::string announce_status(TallyParts parts, const StatusCheckOutcome& outcome) {
    auto reply = records::encode_reply(outcome.status);
    if (outcome.announce && parts.events != nullptr) {
        (void)parts.events->emit(tally_status_changed_event, nlohmann::json::parse(reply));
    }
    if (outcome.notify_lost && parts.notify) {
        parts.notify(lost_tally_notification_title, lost_tally_notification_body);
    }
    return reply;
}

}  // namespace

command_kit::CommandReply tally_check_status_command(TallyParts parts,
                                                     const command_kit::CommandCall&) {
    return announce_status(parts, check_tally_status(parts.tally));
}

void follow_tally_reachability(TallyParts parts, ReachabilitySlot& slot) {
    slot.install([parts](std::string_view operation, bool reachable) {
        // The status check records and announces its own finding.
        if (operation == status_check_operation) {
            return;
        }
        (void)announce_status(parts, record_tally_reachability(parts.tally, reachable));
    });
}

}  // namespace zorvane::tally
