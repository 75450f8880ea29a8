/*
 * Unpacks the arguments of the transaction list commands, calls the matching query and encodes its
 * rows or its error message. The commands differ in what they need: the group and period lists
 * cannot run without the documents part, which holds the shared day book, whereas the ledger list
 * merely prefers it and the ledger entries do not use it.
 */
#include "src/masters/transaction_commands.h"

#include <optional>
#include <string>

#include "records/long_list_reply.h"
#include "src/masters/tally_command.h"
#include "src/masters/transaction_queries.h"

namespace zorvane::masters {
namespace {

using OptionalText = std::optional<std::string>;

}  // namespace

command_kit::CommandReply tally_get_ledger_transactions_command(
    BooksParts parts, const command_kit::CommandCall& call) {
    // Types and names pair up by position, and the structured binding below follows the same
    // order; a change to one needs the same change in the other two.
    auto arguments = command_kit::read_arguments<std::string, OptionalText, OptionalText, OptionalText>(
        call, "ledger", "from", "to", "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [ledger, from, to, company] = *arguments;
    // Without the documents part there is no day book, so the overload that reads TallyPrime
    // directly takes over.
    auto rows = parts.documents ? fetch_ledger_transactions(parts.tally, parts.documents->day_book,
                                                            ledger, company, from, to)
                                : fetch_ledger_transactions(parts.tally, ledger, company, from, to);
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    return records::encode_long_list_reply(*rows);
}

command_kit::CommandReply tally_ledger_entries_command(BooksParts parts,
                                                       const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<OptionalText, std::string, OptionalText, OptionalText>(
        call, "company", "ledger", "from", "to");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [company, ledger, from, to] = *arguments;
    // Calls the overload without a day book even if the documents part is present, so the vouchers
    // are read afresh for each call.
    auto rows = fetch_ledger_transactions(parts.tally, ledger, company, from, to);
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    // The full rows are cut down to entry rows, which keep just the first contra ledger of each.
    return records::encode_reply(collect_ledger_entry_rows(*rows));
}

command_kit::CommandReply tally_get_group_transactions_command(
    BooksParts parts, const command_kit::CommandCall& call) {
    auto arguments =
        command_kit::read_arguments<std::string, OptionalText, OptionalText, std::optional<bool>,
                            OptionalText>(call, "group", "from", "to", "includeSubGroups",
                                          "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    // Checked after the arguments, so a malformed call is reported as such first; past this point
    // the day book can be dereferenced.
    if (!parts.documents) {
        return std::unexpected(command_kit::state_not_managed_message(call.command, "docs"));
    }
    const auto& [group, from, to, include_sub_groups, company] = *arguments;
    // A missing includeSubGroups travels on as an empty optional, which the query takes as true.
    return reply_from(fetch_group_transactions(parts.tally, parts.documents->day_book, group, from,
                                               to, include_sub_groups, company));
}

command_kit::CommandReply tally_get_period_transactions_command(
    BooksParts parts, const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<OptionalText, OptionalText, OptionalText>(
        call, "from", "to", "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    if (!parts.documents) {
        return std::unexpected(command_kit::state_not_managed_message(call.command, "docs"));
    }
    // The bindings refer into `arguments`, which stays alive until the reply has been built.
    const auto& [from, to, company] = *arguments;
    return reply_from(
        fetch_period_transactions(parts.tally, parts.documents->day_book, from, to, company));
}

}  // namespace zorvane::masters
