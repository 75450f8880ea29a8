/*
 * Turns one command call into a voucher search. The arguments are read first and the company is
 * checked next; a failure in either returns its own error before the search is handed to
 * answer_tally_command.
 */
#include "src/masters/voucher_search_commands.h"

#include <string>

#include "src/masters/company_gate.h"
#include "src/masters/tally_command.h"
#include "src/masters/voucher_search.h"

namespace zorvane::masters {

command_kit::CommandReply tally_find_vouchers_command(tally::TallyState& tally,
                                                      const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<records::FindVouchersInput>(call, "input");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const records::FindVouchersInput& input = std::get<0>(*arguments);
    auto company = require_tally_company(input.company);
    if (!company) {
        return std::unexpected(std::move(company.error()));
    }
    // The same TallyState also goes in as the masters cache, so voucher types kept there by one
    // search can serve the next.
    return answer_tally_command(tally, *company, [&](tally::TallyConnection connection) {
        return find_vouchers_request(connection, input, tally::process_gateway_runtime(), &tally);
    });
}

}  // namespace zorvane::masters
