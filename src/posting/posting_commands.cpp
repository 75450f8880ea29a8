#include "src/posting/posting_commands.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "records/reply_encoders.h"
#include "src/documents/documents_state.h"
#include "src/posting/statement_posting.h"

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

}  // namespace zorvane::posting
