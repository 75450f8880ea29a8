// The expense command the page calls: the expense vouchers of a period without a document.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/statements/statement_parts.h"

namespace zorvane::statements {

// expense_vouchers_unattached {company, from?, to?, groups?, voucherTypes?, minAmount?,
// attachedOnly?, masterGroups?, masterLedgers?} -> UnattachedExpensesResult
[[nodiscard]] command_kit::CommandReply expense_vouchers_unattached_command(
    StatementParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::statements
