// The posting commands: statement rows as Payment and Receipt vouchers, raw envelopes, a
// voucher restored from its snapshot, deleted, or moved from one ledger to another, and
// journals checked and recorded. Each body reads its
// arguments, runs the posting functions on the command's thread and writes the reply; after
// a write that may have reached TallyPrime it empties the day-book and group caches.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/masters/books_parts.h"

namespace zorvane::posting {

[[nodiscard]] command_kit::CommandReply tally_post_vouchers_command(
    masters::BooksParts parts, const command_kit::CommandCall& call);

[[nodiscard]] command_kit::CommandReply tally_send_xml_command(
    masters::BooksParts parts, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_restore_voucher_command(
    masters::BooksParts parts, const command_kit::CommandCall& call);

[[nodiscard]] command_kit::CommandReply tally_delete_voucher_command(
    masters::BooksParts parts, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_replace_voucher_ledger_command(
    masters::BooksParts parts, const command_kit::CommandCall& call);

[[nodiscard]] command_kit::CommandReply tally_check_journal_command(
    masters::BooksParts parts, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply tally_record_journal_command(
    masters::BooksParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::posting
