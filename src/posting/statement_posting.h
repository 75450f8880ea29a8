// Posting the rows of a bank or card statement as vouchers: money out as a Payment, money in
// as a Receipt, each row checked, built and imported on its own, one result per row. A
// Payment to a bill-wise party settles the party's open bills (post_vouchers_context.h,
// payment_voucher_xml.h); every other row goes through the client's voucher import.
//
// The blocking body runs on the command's thread and makes every TallyPrime call through the
// gateway runtime it is handed. Diagnostic lines go to the stream it is given (standard
// error in the program); they never reach the user interface.
#pragma once

#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "records/posting_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"
#include "tally_client/client/import_result.h"
#include "tally_client/client/tally_voucher.h"

namespace zorvane::posting {

using records::PostVoucherInput;
using records::PostVoucherResult;

inline constexpr std::string_view post_vouchers_operation = "tally_post_vouchers";

// A row's voucher and its type, "Payment" or "Receipt".
struct StatementVoucher {
    tally_client::TallyVoucher voucher;
    std::string voucher_type;
};

// "VRL-{YYMMDD}-{the row id's first eight characters once its hyphens are removed}".
[[nodiscard]] std::string statement_reference(std::string_view date, std::string_view row_id);

// The row's checks, in order (date, both ledgers, amount, direction with the account kind),
// the first failing one giving the row's message; then its voucher.
[[nodiscard]] std::expected<StatementVoucher, std::string> post_statement_row_voucher(
    const PostVoucherInput& row);

// The line errors, each trimmed, blank ones dropped, order kept.
[[nodiscard]] std::vector<std::string> collect_rejection_lines(
    const std::vector<std::string>& line_errors);

// Why TallyPrime did not create a row's voucher: its line errors, or its counters with advice
// on where to look, then an excerpt of the answer.
[[nodiscard]] std::string describe_voucher_rejection(const tally_client::ImportResult& result,
                                                     std::string_view answer);

struct PostedRows {
    std::vector<PostVoucherResult> results;
    // Some import may have changed TallyPrime's books: an answer counted a voucher created or
    // altered, or a request failed after it may have reached TallyPrime. The caller then
    // empties the day-book and group caches.
    bool books_may_have_changed = false;
};

// Posts the rows in order with one client for the call; the failure is the client's text
// when it cannot be built (no row is tried then).
[[nodiscard]] std::expected<PostedRows, std::string> tally_post_vouchers_blocking(
    const tally::TallyConnection& connection, const std::vector<PostVoucherInput>& rows,
    std::ostream& diagnostics, tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::posting
