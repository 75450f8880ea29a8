/*
 * Answers two ledger lookups in the same steps: the typed arguments are read from the call, the
 * required texts are checked, and the blocking lookup goes to answer_tally_command as a lambda
 * that receives the connection. A failed read or check returns its message at once, so no lookup
 * starts for it.
 */
#include "src/masters/ledger_lookup_commands.h"

#include <optional>
#include <string>

#include "src/masters/company_gate.h"
#include "src/masters/group_ledger_queries.h"
#include "src/masters/party_ledger_finder.h"
#include "src/masters/tally_command.h"
#include "src/util/text.h"

namespace zorvane::masters {

command_kit::CommandReply tally_find_party_ledger_command(tally::TallyState& tally,
                                                          const command_kit::CommandCall& call) {
    auto arguments =
        command_kit::read_arguments<std::string, std::optional<std::string>, std::optional<std::string>>(
            call, "company", "gstin", "name");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [given_company, gstin, name] = *arguments;
    auto company = require_tally_company(given_company);
    if (!company) {
        return std::unexpected(std::move(company.error()));
    }
    // The lambda borrows the company, GSTIN and name from this frame, so it has to finish before
    // the handler returns. An absent GSTIN or name goes on as empty text.
    return answer_tally_command(tally, *company, [&](tally::TallyConnection connection) {
        return tally_find_party_ledger_blocking(connection, *company, gstin.value_or(""),
                                                name.value_or(""));
    });
}

command_kit::CommandReply tally_ledger_tds_info_command(tally::TallyState& tally,
                                                        const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::string, std::string>(call, "company", "ledger");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const std::string company(util::trim_unicode_whitespace(std::get<0>(*arguments)));
    const std::string ledger(util::trim_unicode_whitespace(std::get<1>(*arguments)));
    // Tested after trimming, so a company or ledger of nothing but spaces is refused like an empty
    // one.
    if (company.empty() || ledger.empty()) {
        return std::unexpected(std::string("company and ledger are required"));
    }
    return answer_tally_command(tally, company, [&](tally::TallyConnection connection) {
        return tally_ledger_tds_info_blocking(connection, company, ledger);
    });
}

}  // namespace zorvane::masters
