/*
 * Answers the page's questions about TallyPrime and its companies. Each command reads the
 * arguments it needs, then gives answer_tally_command the company, if one applies, and a function
 * that does the blocking work on the connection it receives. Bad arguments are answered as
 * failures before that call.
 */
#include "src/masters/company_commands.h"

#include <optional>
#include <string>

#include "src/masters/company_gate.h"
#include "src/masters/company_queries.h"
#include "src/masters/tally_command.h"

namespace zorvane::masters {

command_kit::CommandReply tally_test_connection_command(tally::TallyState& tally,
                                                        const command_kit::CommandCall&) {
    // nullopt because this question concerns TallyPrime itself and names no company.
    return answer_tally_command(tally, std::nullopt, [](tally::TallyConnection connection) {
        return tally_test_connection_blocking(connection);
    });
}

command_kit::CommandReply tally_list_companies_command(tally::TallyState& tally,
                                                       const command_kit::CommandCall&) {
    return answer_tally_command(tally, std::nullopt, [](tally::TallyConnection connection) {
        return tally_list_companies_blocking(connection);
    });
}

command_kit::CommandReply tally_get_company_details_command(tally::TallyState& tally,
                                                            const command_kit::CommandCall& call) {
    // Optional here, unlike in the identity command; the value is passed on as read, with no check
    // for blank text.
    auto arguments = command_kit::read_arguments<std::optional<std::string>>(call, "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    return answer_tally_command(tally, std::get<0>(*arguments),
                                [](tally::TallyConnection connection) {
                                    return tally_get_company_details_blocking(connection);
                                });
}

command_kit::CommandReply tally_get_company_identity_command(tally::TallyState& tally,
                                                             const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::string>(call, "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    // A blank name is refused here, and the trimmed one serves both uses below: " Acme " becomes
    // "Acme".
    auto company = require_tally_company(std::get<0>(*arguments));
    if (!company) {
        return std::unexpected(std::move(company.error()));
    }
    // The function borrows `company` from this frame, so it must run before this command returns.
    return answer_tally_command(tally, *company, [&](tally::TallyConnection connection) {
        return tally_get_company_identity_blocking(connection, *company);
    });
}

}  // namespace zorvane::masters
