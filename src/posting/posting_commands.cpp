/*
 * Turns command calls into posting work and encodes the replies. A command reads and checks its
 * arguments, picks the connection for the company, runs the blocking function and encodes what it
 * returned; the first failing step ends the command with its text. Commands that can write drop
 * the cached books between the work and the reply. Where an outcome can hold both a failure and a
 * possible change, the cache step comes before the failure is returned, so stale books are not
 * served after a half-finished write.
 */
#include "src/posting/posting_commands.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "records/reply_encoders.h"
#include "src/documents/documents_state.h"
#include "src/masters/company_gate.h"
#include "src/masters/day_book.h"
#include "src/posting/journal_checks.h"
#include "src/posting/journal_recording.h"
#include "src/posting/raw_xml_sending.h"
#include "src/posting/statement_posting.h"
#include "src/posting/voucher_alteration.h"
#include "src/posting/voucher_restore.h"
#include "src/util/text.h"

namespace zorvane::posting {
namespace {

// The journal of a call and its own company, trimmed: the company picks the connection, so a
// journal is never recorded in whichever company was selected last.
struct JournalCall {
    RecordJournalInput input;
    std::string company;
};

// Shared by the check and record commands, so both refuse a blank company in the same way and
// before a connection is chosen. The returned input keeps its company as typed; callers use the
// trimmed copy beside it.
std::expected<JournalCall, std::string> read_journal_call(const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<RecordJournalInput>(call, "input");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    auto& [input] = *arguments;
    // Must own its characters: the input it was trimmed from is moved away in the return below.
    std::string company(util::trim_unicode_whitespace(input.company));
    if (company.empty()) {
        return std::unexpected(std::string("company is required."));
    }
    return JournalCall{std::move(input), std::move(company)};
}

}  // namespace

// Answers one result per row. A refused row is reported inside a successful reply, so the command
// itself fails only for unreadable arguments, an empty list or a gateway that could not be opened.
command_kit::CommandReply tally_post_vouchers_command(masters::BooksParts parts,
                                                      const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::vector<PostVoucherInput>, std::optional<std::string>>(
        call, "rows", "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [rows, company] = *arguments;
    std::cerr << "[tally_post_vouchers] start row_count=" << rows.size() << '\n';
    if (rows.empty()) {
        return std::unexpected(std::string("rows is required"));
    }
    auto posted = tally_post_vouchers_blocking(
        tally::tally_connection_for_company(parts.tally, company), rows, std::cerr);
    // An error at this point means that no row was tried, so the cached books still stand.
    if (!posted) {
        return std::unexpected(std::move(posted.error()));
    }
    std::size_t ok_count = 0;
    for (const PostVoucherResult& result : posted->results) {
        ok_count += result.ok ? 1 : 0;
    }
    std::cerr << "[tally_post_vouchers] returning ok_count=" << ok_count << '\n';
    // Independent of `ok_count`: with one row that timed out the count is 0, yet the voucher may
    // exist and the caches must go.
    if (posted->books_may_have_changed) {
        masters::forget_cached_books(parts);
    }
    return records::encode_reply(posted->results);
}

// Forwards a ready-made envelope once it has passed the size and header check, and returns the
// answer text as a string reply, even when that text reports import errors.
command_kit::CommandReply tally_send_xml_command(masters::BooksParts parts,
                                                 const command_kit::CommandCall& call) {
    auto arguments =
        command_kit::read_arguments<std::string, std::optional<std::string>, std::optional<std::string>>(
            call, "envelope", "purpose", "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [envelope, purpose, company] = *arguments;
    // The result is a view into `envelope`, which lives in `arguments`; both must stay alive until
    // the send has finished.
    const auto sendable = check_sendable_envelope(envelope);
    if (!sendable) {
        return std::unexpected(sendable.error());
    }
    auto sent = tally_send_xml_blocking(tally::tally_connection_for_company(parts.tally, company),
                                        *sendable, purpose);
    if (!sent) {
        return std::unexpected(std::move(sent.error()));
    }
    if (sent->books_changed) {
        masters::forget_cached_books(parts);
    }
    return records::encode_string_response(sent->answer);
}

// Restores a voucher from the caller's snapshot. The expected alter id is handed on with it, and
// the outcome carries its result and its possible change of the books separately.
command_kit::CommandReply tally_restore_voucher_command(masters::BooksParts parts,
                                                        const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::string, VoucherSnapshot, std::string>(
        call, "company", "snapshot", "expectedAlterId");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [given_company, snapshot, expected_alter_id] = *arguments;
    const auto company = masters::require_tally_company(given_company);
    if (!company) {
        return std::unexpected(company.error());
    }
    // Falls back to the master id when the snapshot has no number: type "Payment" with number "12"
    // reads "Payment 12", and without a number but with master id "3481" it reads "Payment 3481".
    const std::string label =
        snapshot.voucher_type + " " + snapshot.voucher_number.value_or(snapshot.master_id);
    const RestoreOutcome outcome =
        restore_voucher_from_snapshot(tally::tally_connection_for_company(parts.tally, *company),
                                      *company, snapshot, expected_alter_id);
    // Must come before the result check: a failed restore can still report a possible change, and
    // returning first would leave old books cached.
    if (outcome.books_may_have_changed) {
        masters::forget_cached_books(parts);
    }
    if (!outcome.result) {
        return std::unexpected(outcome.result.error());
    }
    return records::encode_string_response("Restored " + label + " to how it was before");
}

// Deletes one voucher. The envelope is built from the input before a connection is chosen, so
// input that cannot be turned into an envelope is refused without a request.
command_kit::CommandReply tally_delete_voucher_command(masters::BooksParts parts,
                                                       const command_kit::CommandCall& call) {
    auto arguments =
        command_kit::read_arguments<DeleteVoucherInput, std::optional<std::string>>(call, "params", "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [input, company] = *arguments;
    const auto envelope = delete_voucher_xml(input);
    if (!envelope) {
        return std::unexpected(envelope.error());
    }
    // The label starts with a space, and a blank voucher number leaves only that space.
    const std::string label = " " + std::string(util::trim_unicode_whitespace(input.voucher_number));
    auto judged = tally_delete_voucher_blocking(
        tally::tally_connection_for_company(parts.tally, company), *envelope, label);
    if (!judged) {
        return std::unexpected(std::move(judged.error()));
    }
    if (judged->books_changed) {
        masters::forget_cached_books(parts);
    }
    return records::encode_reply(judged->result);
}

// Moves a voucher from one ledger to another in the order check, compare, resolve company, read
// day book, write. The early steps need no day book, so bad input and a change to the same ledger
// end before it is read.
command_kit::CommandReply tally_replace_voucher_ledger_command(
    masters::BooksParts parts, const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::string, std::string, std::string, std::string,
                                         std::string, std::optional<std::string>,
                                         std::optional<std::string>, std::optional<std::string>>(
        call, "date", "voucherType", "voucherNumber", "fromLedger", "toLedger", "from", "to",
        "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [date, voucher_type, voucher_number, from_ledger, to_ledger, from, to, company] =
        *arguments;
    const auto replacement =
        check_ledger_replacement(date, voucher_type, voucher_number, from_ledger, to_ledger);
    if (!replacement) {
        return std::unexpected(replacement.error());
    }
    // Names that differ only in ASCII case count as the same ledger: "Cash" to "CASH" answers
    // "Ledger unchanged" as a success and sends no alteration.
    if (util::ascii_iequals(replacement->from_ledger, replacement->to_ledger)) {
        return records::encode_reply(ReplaceLedgerResult{true, "Ledger unchanged"});
    }
    const auto resolved = masters::resolve_reachable_company(parts.tally, company);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    // One connection serves both the read and the write, so the voucher is altered in the same
    // company it was found in.
    const tally::TallyConnection connection =
        tally::tally_connection_for_company(parts.tally, *resolved);
    // Read afresh, not from the day-book cache: a change made in TallyPrime within the last
    // minute must not be overwritten by the voucher as it was.
    const auto day_book = masters::day_book_blocking(connection, from, to);
    if (!day_book) {
        return std::unexpected(day_book.error());
    }
    auto judged = replace_voucher_ledger(connection, *day_book, *replacement);
    if (!judged) {
        return std::unexpected(std::move(judged.error()));
    }
    if (judged->books_changed) {
        masters::forget_cached_books(parts);
    }
    return records::encode_reply(judged->result);
}

// Findings are the normal answer and come back as a list in a successful reply; the error path is
// for a check that could not be carried out.
command_kit::CommandReply tally_check_journal_command(masters::BooksParts parts,
                                                      const command_kit::CommandCall& call) {
    const auto journal = read_journal_call(call);
    if (!journal) {
        return std::unexpected(journal.error());
    }
    auto findings =
        check_journal(tally::tally_connection_for_company(parts.tally, journal->company),
                      journal->company, journal->input);
    if (!findings) {
        return std::unexpected(std::move(findings.error()));
    }
    return records::encode_string_list_response(*findings);
}

// Records the journal through the same argument reading as the check command. It does not run
// `check_journal` itself, so it does not depend on an earlier check call.
command_kit::CommandReply tally_record_journal_command(masters::BooksParts parts,
                                                       const command_kit::CommandCall& call) {
    const auto journal = read_journal_call(call);
    if (!journal) {
        return std::unexpected(journal.error());
    }
    JournalOutcome outcome =
        record_journal(tally::tally_connection_for_company(parts.tally, journal->company),
                       journal->company, journal->input);
    // Done for failures as well: an unclear outcome may have left a journal in the books, and the
    // next read must see it.
    if (outcome.books_may_have_changed) {
        masters::forget_cached_books(parts);
    }
    if (!outcome.result) {
        return std::unexpected(std::move(outcome.result.error()));
    }
    return records::encode_reply(*outcome.result);
}

}  // namespace zorvane::posting
