// The posting commands: statement rows as Payment and Receipt vouchers, raw envelopes, a
// voucher restored from its snapshot, deleted, or moved from one ledger to another, and
// journals checked and recorded. Each body reads its
// arguments, runs the posting functions on the command's thread and writes the reply; after
// a write that may have reached TallyPrime it empties the day-book and group caches.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::posting {

[[nodiscard]] lib::CommandReply tally_post_vouchers_command(lib::AppContext& context,
                                                            const lib::CommandCall& call);

[[nodiscard]] lib::CommandReply tally_send_xml_command(lib::AppContext& context,
                                                       const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_restore_voucher_command(lib::AppContext& context,
                                                              const lib::CommandCall& call);

[[nodiscard]] lib::CommandReply tally_delete_voucher_command(lib::AppContext& context,
                                                             const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_replace_voucher_ledger_command(lib::AppContext& context,
                                                                     const lib::CommandCall& call);

[[nodiscard]] lib::CommandReply tally_check_journal_command(lib::AppContext& context,
                                                            const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply tally_record_journal_command(lib::AppContext& context,
                                                             const lib::CommandCall& call);

}  // namespace zorvane::posting
