/*
 * Turns a page call into an UnattachedExpensesQuery, runs find_unattached_expenses over the tally
 * and document parts, and encodes the result, handing the error text of the first step that fails
 * back as the reply.
 */
#include "src/statements/expense_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "records/reply_encoders.h"
#include "src/statements/unattached_expenses.h"

namespace zorvane::statements {
namespace {

using OptionalText = std::optional<std::string>;
using OptionalTexts = std::optional<std::vector<std::string>>;

}  // namespace

command_kit::CommandReply expense_vouchers_unattached_command(
    StatementParts parts, const command_kit::CommandCall& call) {
    // Types and names pair up by position, nine of each, and the structured binding below relies
    // on the same order.
    auto arguments =
        command_kit::read_arguments<std::string, OptionalText, OptionalText, OptionalTexts, OptionalTexts,
                            std::optional<double>, std::optional<bool>,
                            std::optional<std::vector<records::GroupDto>>,
                            std::optional<std::vector<records::LedgerDto>>>(
            call, "company", "from", "to", "groups", "voucherTypes", "minAmount", "attachedOnly",
            "masterGroups", "masterLedgers");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    // Checked before the search because parts.documents is dereferenced there; bad arguments are
    // reported ahead of it.
    if (!parts.documents) {
        return std::unexpected(command_kit::state_not_managed_message(call.command, "docs"));
    }
    auto& [company, from, to, groups, voucher_types, min_amount, attached_only, master_groups,
           master_ledgers] = *arguments;
    // The values are filled in by position. Neighbours such as from and to share a type, so
    // swapping them would still compile. The texts and lists are moved out of the arguments, which
    // must not be read afterwards; a missing attachedOnly counts as false, while a missing
    // minAmount stays absent.
    UnattachedExpensesQuery query{std::move(company),
                                  std::move(from),
                                  std::move(to),
                                  std::move(groups),
                                  std::move(voucher_types),
                                  min_amount,
                                  attached_only.value_or(false),
                                  std::move(master_groups),
                                  std::move(master_ledgers)};
    auto result = find_unattached_expenses(parts.tally, *parts.documents, query);
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    return records::encode_reply(*result);
}

}  // namespace zorvane::statements
