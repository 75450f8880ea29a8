/*
 * Both commands read one optional company argument and turn a fetch result into a command reply.
 * An argument that cannot be read ends the command before any fetch starts.
 */
#include "src/masters/group_commands.h"

#include <optional>
#include <string>

#include "src/masters/group_ledger_queries.h"
#include "src/masters/tally_command.h"

namespace zorvane::masters {

command_kit::CommandReply tally_get_groups_command(tally::TallyState& tally,
                                                   const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::optional<std::string>>(call, "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    return reply_from(fetch_groups(tally, std::get<0>(*arguments)));
}

command_kit::CommandReply tally_get_ledgers_command(tally::TallyState& tally,
                                                    const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::optional<std::string>>(call, "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    // The lambda captures nothing and works only on the connection it is handed, so the read does
    // not use `tally`. Its label tells this command's calls apart from those of `fetch_ledgers`.
    return answer_tally_command(tally, std::get<0>(*arguments),
                                [](tally::TallyConnection connection) {
                                    return fetch_ledgers_blocking(connection, "tally_get_ledgers");
                                });
}

}  // namespace zorvane::masters
