#include "src/masters/group_commands.h"

#include <optional>
#include <string>

#include "src/masters/group_ledger_queries.h"
#include "src/masters/tally_command.h"

namespace zorvane::masters {

lib::CommandReply tally_get_groups_command(lib::AppContext& context, const lib::CommandCall& call) {
    auto arguments = lib::read_arguments<std::optional<std::string>>(call, "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    return reply_from(fetch_groups(context.tally, std::get<0>(*arguments)));
}

lib::CommandReply tally_get_ledgers_command(lib::AppContext& context, const lib::CommandCall& call) {
    auto arguments = lib::read_arguments<std::optional<std::string>>(call, "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    return answer_tally_command(context.tally, std::get<0>(*arguments),
                                [](tally::TallyConnection connection) {
                                    return fetch_ledgers_blocking(connection, "tally_get_ledgers");
                                });
}

}  // namespace zorvane::masters
