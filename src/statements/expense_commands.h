// The expense command the page calls: the expense vouchers of a period without a document.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::statements {

// expense_vouchers_unattached {company, from?, to?, groups?, voucherTypes?, minAmount?,
// attachedOnly?, masterGroups?, masterLedgers?} -> UnattachedExpensesResult
[[nodiscard]] lib::CommandReply expense_vouchers_unattached_command(lib::AppContext& context,
                                                                    const lib::CommandCall& call);

}  // namespace zorvane::statements
