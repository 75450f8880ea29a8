#include "src/posting/posting_commands.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "records/reply_encoders.h"
#include "src/documents/documents_state.h"
#include "src/masters/company_gate.h"
#include "src/posting/raw_xml_sending.h"
#include "src/posting/statement_posting.h"
#include "src/posting/voucher_restore.h"

namespace zorvane::posting {
namespace {

// Whatever a write may have changed in TallyPrime, the cached day book and group list no
// longer show it: both are emptied, the day book first.
void forget_cached_books(lib::AppContext& context) {
    if (context.documents) {
        documents::clear_day_book_cache(*context.documents);
    }
    context.tally.invalidate_group_cache();
}

}  // namespace

lib::CommandReply tally_post_vouchers_command(lib::AppContext& context,
                                              const lib::CommandCall& call) {
    auto arguments = lib::read_arguments<std::vector<PostVoucherInput>, std::optional<std::string>>(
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
        tally::tally_connection_for_company(context.tally, company), rows, std::cerr);
    if (!posted) {
        return std::unexpected(std::move(posted.error()));
    }
    std::size_t ok_count = 0;
    for (const PostVoucherResult& result : posted->results) {
        ok_count += result.ok ? 1 : 0;
    }
    std::cerr << "[tally_post_vouchers] returning ok_count=" << ok_count << '\n';
    if (posted->books_may_have_changed) {
        forget_cached_books(context);
    }
    return records::encode_reply(posted->results);
}

lib::CommandReply tally_send_xml_command(lib::AppContext& context, const lib::CommandCall& call) {
    auto arguments =
        lib::read_arguments<std::string, std::optional<std::string>, std::optional<std::string>>(
            call, "envelope", "purpose", "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [envelope, purpose, company] = *arguments;
    const auto sendable = check_sendable_envelope(envelope);
    if (!sendable) {
        return std::unexpected(sendable.error());
    }
    auto sent = tally_send_xml_blocking(tally::tally_connection_for_company(context.tally, company),
                                        *sendable, purpose);
    if (!sent) {
        return std::unexpected(std::move(sent.error()));
    }
    if (sent->books_changed) {
        forget_cached_books(context);
    }
    return records::encode_string_response(sent->answer);
}

lib::CommandReply tally_restore_voucher_command(lib::AppContext& context,
                                                const lib::CommandCall& call) {
    auto arguments = lib::read_arguments<std::string, VoucherSnapshot, std::string>(
        call, "company", "snapshot", "expectedAlterId");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [given_company, snapshot, expected_alter_id] = *arguments;
    const auto company = masters::require_tally_company(given_company);
    if (!company) {
        return std::unexpected(company.error());
    }
    const std::string label =
        snapshot.voucher_type + " " + snapshot.voucher_number.value_or(snapshot.master_id);
    const RestoreOutcome outcome = restore_voucher_from_snapshot(
        tally::tally_connection_for_company(context.tally, *company), *company, snapshot,
        expected_alter_id);
    if (outcome.books_may_have_changed) {
        forget_cached_books(context);
    }
    if (!outcome.result) {
        return std::unexpected(outcome.result.error());
    }
    return records::encode_string_response("Restored " + label + " to how it was before");
}

}  // namespace zorvane::posting
