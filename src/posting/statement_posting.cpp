/*
 * Posts statement rows one after another over a single gateway and gives each row its own result.
 * A row is first checked and built as a two-line voucher; a payment to a party is then planned
 * against its open bills and sent with allocations if a plan comes back, otherwise the built
 * voucher goes through the client. The rows share one context and one changed flag, so a later
 * payment to the same party plans against the bills an earlier one left, and the order of rows
 * matters.
 */
#include "src/posting/statement_posting.h"

#include <chrono>
#include <ostream>
#include <utility>

#include "src/masters/gateway_calls.h"
#include "src/posting/payment_voucher_xml.h"
#include "src/posting/post_vouchers_context.h"
#include "src/tally/import_answer.h"
#include "src/tally/tally_names.h"
#include "src/util/numbers.h"
#include "src/util/text.h"
#include "src/util/yyyymmdd.h"
#include "tally_client/client/voucher_operations.h"

namespace zorvane::posting {
namespace {

constexpr std::chrono::seconds posting_timeout{30};
constexpr std::size_t rejection_excerpt_chars = 280;
constexpr std::string_view log_prefix = "[tally_post_vouchers] ";
constexpr std::string_view rejection_advice =
    "Check Tally: Import → Exceptions (or Gateway → Exchange → Exceptions). Common causes: date "
    "outside books period, unknown ledger/voucher type, or locked period.";

bool is_party_row(const PostVoucherInput& row) {
    return tally::is_party_group_name(row.counterparty_parent);
}

// Both lines of a voucher get the same positive amount; only the deemed-positive flag tells debit
// from credit. The party flag needs two things: a counterparty in a party group, and this ledger
// being that counterparty.
tally_client::TallyLedgerEntry voucher_line(std::string ledger, double amount, bool debit,
                                            const PostVoucherInput& row) {
    tally_client::TallyLedgerEntry line;
    // Reads `ledger`, so it must stay ahead of the move below.
    line.is_party_ledger = is_party_row(row) &&
                           util::ascii_iequals(ledger, util::trimmed_text(row.counterparty_ledger));
    line.ledger_name = std::move(ledger);
    line.amount = amount;
    line.is_deemed_positive = debit;
    return line;
}

std::string last_voucher_suffix(const std::optional<std::string>& last_voucher_id) {
    return last_voucher_id ? " (" + *last_voucher_id + ")" : std::string();
}

// Whether a failed request may still have reached TallyPrime: only a check before sending
// is sure it did not.
bool may_have_reached_tally(const tally_client::TallySdkError& error) {
    return error.kind != tally_client::TallySdkErrorKind::Validation;
}

bool counts_as_changed(const tally_client::ImportResult& result) {
    return result.created > 0 || result.altered > 0;
}

// Needed beside the counters, because an answer can count a created voucher and still report
// exceptions or line errors.
bool free_of_errors(const tally_client::ImportResult& result) {
    return result.errors <= 0 && result.exceptions <= 0 && result.line_errors.empty();
}

// Carries the state that rows share. It holds references, so the gateway, context, stream and
// runtime must outlive it. `books_may_have_changed` goes from false to true and is not reset by a
// later row.
struct RowPoster {
    const tally::GatewayClient& gateway;
    PostVouchersContext& context;
    std::ostream& diagnostics;
    tally::GatewayRuntime& runtime;
    bool books_may_have_changed = false;

    // Sends the built voucher through the client's own request. The result starts as a failure and
    // becomes ok only when the answer counts a change and is free of errors.
    PostVoucherResult general_path(const PostVoucherInput& row, const StatementVoucher& built) {
        PostVoucherResult result{row.row_id, false, {}, built.voucher_type, std::nullopt};
        auto posted = tally::run_tally_request(
            gateway, "create_voucher",
            [&](const tally_client::TallyClient& client) {
                return tally_client::post_voucher(client, built.voucher);
            },
            runtime);
        if (!posted) {
            books_may_have_changed = books_may_have_changed || may_have_reached_tally(posted.error());
            result.message = tally_client::describe_tally_error(posted.error());
            diagnostics << log_prefix << "row " << row.row_id << " create error: " << result.message
                        << '\n';
            return result;
        }
        const tally_client::ImportResult& answer = posted->result;
        books_may_have_changed = books_may_have_changed || counts_as_changed(answer);
        result.last_voucher_id = tally::created_voucher_id(answer.last_voucher_id);
        // The changed flag and `ok` can differ: created=1 with exceptions=1 sets the flag but
        // leaves the row failed, so the caches are dropped although the user sees a rejection.
        result.ok = counts_as_changed(answer) && free_of_errors(answer);
        result.message = result.ok ? "Created " + built.voucher_type + " voucher" +
                                         last_voucher_suffix(result.last_voucher_id)
                                   : describe_voucher_rejection(answer, posted->answer);
        diagnostics << log_prefix << "row " << row.row_id << " ok=" << (result.ok ? "true" : "false")
                    << " msg=" << result.message << '\n';
        return result;
    }

    // Sends the payment with its bill allocations as raw XML. It only trims the row's fields, so
    // `post` must have checked them first. Afterwards it brings the cached bills in line with what
    // the answer proves.
    PostVoucherResult bill_wise_path(const PostVoucherInput& row, PlannedPayment planned) {
        PostVoucherResult result{row.row_id, false, {}, "Payment", std::nullopt};
        const PaymentVoucher voucher{context.company,
                                     util::trimmed_text(row.date),
                                     statement_reference(util::trimmed_text(row.date), row.row_id),
                                     util::trimmed_text(row.bank_ledger),
                                     util::trimmed_text(row.counterparty_ledger),
                                     row.amount,
                                     util::trimmed_text(row.narration),
                                     planned.plan.allocations};
        auto answer = tally::run_raw_tally_request(gateway, payment_voucher_xml(voucher), runtime);
        if (!answer) {
            // After a validation failure nothing was sent, so the cached bills still hold. After
            // other failures the payment may or may not exist, and planning on the old list could
            // settle the same bill twice.
            if (may_have_reached_tally(answer.error())) {
                books_may_have_changed = true;
                forget_party_bills(context, planned.party_key);
            }
            result.message = tally_client::describe_tally_error(answer.error());
        } else {
            const tally_client::ImportResult counters = tally_client::read_import_result(*answer);
            books_may_have_changed = books_may_have_changed || counts_as_changed(counters);
            result.last_voucher_id = tally::created_voucher_id(counters.last_voucher_id);
            // Requires a created voucher; unlike the general path, an altered one is not enough.
            result.ok = counters.created > 0 && free_of_errors(counters);
            result.message = result.ok ? "Created Payment voucher" +
                                             last_voucher_suffix(result.last_voucher_id) + " (" +
                                             format_against_bills(planned.plan.allocations) + ")"
                                       : describe_voucher_rejection(counters, *answer);
            // The bills are settled in TallyPrime exactly when the voucher exists.
            if (counters.created > 0) {
                // Depends on the created count and not on `result.ok`: with created=1 and
                // exceptions=1 the row is reported as failed, yet the next payment must not plan
                // against the same bills. The move comes last, after the message has read the
                // allocations.
                keep_planned_bills(context, std::move(planned));
            }
        }
        diagnostics << log_prefix << "row " << row.row_id << " bill-wise ok="
                    << (result.ok ? "true" : "false") << " msg=" << result.message << '\n';
        return result;
    }

    // Builds the voucher for either path, since building is also where the row is checked; the
    // bill-wise path then writes its own text and leaves the built voucher unused. Receipts and
    // payments outside party groups do not touch the open bills.
    PostVoucherResult post(const PostVoucherInput& row) {
        auto built = post_statement_row_voucher(row);
        if (!built) {
            diagnostics << log_prefix << "row " << row.row_id << " build error: " << built.error()
                        << '\n';
            return PostVoucherResult{row.row_id, false, std::move(built.error()), std::nullopt,
                                     std::nullopt};
        }
        if (built->voucher_type == "Payment" && is_party_row(row)) {
            auto planned = cached_open_bills(context, row.counterparty_ledger, row.amount, runtime);
            if (!planned) {
                // The row stops here instead of being posted without allocations. Later rows still
                // run and try the read again.
                return PostVoucherResult{row.row_id, false,
                                         "Could not read open bills for " +
                                             row.counterparty_ledger + ": " + planned.error(),
                                         "Payment", std::nullopt};
            }
            // An empty plan is no failure: the ledger is not in the index or is not bill-wise, and
            // the general path takes the row.
            if (*planned) {
                return bill_wise_path(row, std::move(**planned));
            }
        }
        return general_path(row, *built);
    }
};

}  // namespace

// Derives the voucher number from the date and row id alone, so posting the same row again yields
// the same number. Date "20250401" and id "3f2a9c1e-77b0" give "VRL-250401-3f2a9c1e".
std::string statement_reference(std::string_view date, std::string_view row_id) {
    std::string id;
    for (const char c : row_id) {
        if (c != '-') {
            id.push_back(c);
        }
    }
    // The first eight characters, not bytes: a row id is the user interface's text.
    std::size_t end = 0;
    // Each pass takes one UTF-8 character: its first byte, then the continuation bytes, whose top
    // two bits are 10. A two-byte letter therefore counts once and is not cut in half. Ids under
    // eight characters are kept whole.
    for (std::size_t taken = 0; end < id.size() && taken < 8; ++taken) {
        do {
            ++end;
        } while (end < id.size() && (static_cast<unsigned char>(id[end]) & 0xC0) == 0x80);
    }
    id.resize(end);
    return "VRL-" + std::string(date.substr(date.size() >= 2 ? 2 : 0)) + "-" + id;
}

// Checks a row and builds its voucher without any request. The first failed check decides the
// message, in the order date, ledgers, amount, direction.
std::expected<StatementVoucher, std::string> post_statement_row_voucher(const PostVoucherInput& row) {
    auto date = util::check_yyyymmdd(row.date, "date");
    if (!date) {
        return std::unexpected(std::move(date.error()));
    }
    std::string bank = util::trimmed_text(row.bank_ledger);
    std::string counterparty = util::trimmed_text(row.counterparty_ledger);
    if (bank.empty() || counterparty.empty()) {
        return std::unexpected("bank_ledger and counterparty_ledger are required");
    }
    // Not `<= 0`: a NaN amount must fail here too.
    if (!(row.amount > 0.0)) {
        return std::unexpected("amount must be greater than 0");
    }
    const std::string direction = util::ascii_lower(util::trim_unicode_whitespace(row.direction));
    // A row without an account kind is treated as a bank row.
    const std::string account_kind =
        util::ascii_lower(util::trim_unicode_whitespace(row.account_kind.value_or("bank")));
    const bool money_out = direction == "dr" || direction == "debit";
    const bool money_in = direction == "cr" || direction == "credit";
    // Only credits are refused for a credit card; a "dr" row on one goes on to become a Payment.
    if (money_in && account_kind == "credit_card") {
        return std::unexpected("credit-card statement credits must be reconciled, not posted");
    }
    if (!money_out && !money_in) {
        return std::unexpected("direction must be 'cr' or 'dr', got: " + direction);
    }

    StatementVoucher built;
    built.voucher_type = money_out ? "Payment" : "Receipt";
    tally_client::TallyVoucher& voucher = built.voucher;
    voucher.voucher_type_name = built.voucher_type;
    voucher.action = "Create";
    voucher.date = std::string(*date);
    voucher.effective_date = voucher.date;
    voucher.voucher_number = statement_reference(voucher.date, row.row_id);
    voucher.party_ledger_name = counterparty;
    // A blank narration leaves the field unset.
    if (std::string narration = util::trimmed_text(row.narration); !narration.empty()) {
        voucher.narration = std::move(narration);
    }
    voucher.is_invoice = false;
    // The debit line first: the counterparty of a payment, the bank of a receipt.
    std::string debit = money_out ? counterparty : bank;
    std::string credit = money_out ? bank : counterparty;
    // For a "dr" row of 500.00 the counterparty is debited and the bank credited with 500.00; for
    // a "cr" row the two ledgers swap places.
    voucher.ledger_entries.push_back(voucher_line(std::move(debit), row.amount, true, row));
    voucher.ledger_entries.push_back(voucher_line(std::move(credit), row.amount, false, row));
    return built;
}

// Drops blank lines, so an answer whose line errors are all white space counts as having none and
// gets the counters text in the rejection message.
std::vector<std::string> collect_rejection_lines(const std::vector<std::string>& line_errors) {
    std::vector<std::string> lines;
    for (const std::string& line : line_errors) {
        if (std::string kept = util::trimmed_text(line); !kept.empty()) {
            lines.push_back(std::move(kept));
        }
    }
    return lines;
}

// Prefers the line errors from the answer; the counters and the general advice appear only when
// there are none. An excerpt of the answer is added in both cases unless it is empty.
std::string describe_voucher_rejection(const tally_client::ImportResult& result,
                                       std::string_view answer) {
    std::vector<std::string> parts;
    const std::vector<std::string> lines = collect_rejection_lines(result.line_errors);
    if (!lines.empty()) {
        std::string joined;
        // Two errors "A" and "B" become "A; B", which then form one part of the message.
        for (const std::string& line : lines) {
            joined.append(joined.empty() ? "" : "; ").append(line);
        }
        parts.push_back(std::move(joined));
    } else {
        parts.push_back("Tally rejected the voucher (created=" + std::to_string(result.created) +
                        ", errors=" + std::to_string(result.errors) +
                        ", exceptions=" + std::to_string(result.exceptions) + ")");
        parts.emplace_back(rejection_advice);
    }
    if (std::string excerpt = tally::response_excerpt(answer, rejection_excerpt_chars);
        !excerpt.empty()) {
        parts.push_back("Tally response: " + excerpt);
    }
    std::string message;
    for (const std::string& part : parts) {
        message.append(message.empty() ? "" : " ").append(part);
    }
    return message;
}

// Fails as a whole only when the gateway cannot be opened. After that the results match the rows
// in number and order, because a failed row adds its result and the loop goes on.
std::expected<PostedRows, std::string> tally_post_vouchers_blocking(
    const tally::TallyConnection& connection, const std::vector<PostVoucherInput>& rows,
    std::ostream& diagnostics, tally::GatewayRuntime& runtime) {
    diagnostics << log_prefix << "spawn_blocking: creating client\n";
    auto gateway =
        masters::open_gateway(connection, posting_timeout, std::string(post_vouchers_operation));
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    // Made anew for each call, so the ledger index and bills are read again and nothing is carried
    // over from an earlier batch.
    PostVouchersContext context = new_post_vouchers_context(connection);
    RowPoster poster{*gateway, context, diagnostics, runtime};
    PostedRows posted;
    posted.results.reserve(rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const PostVoucherInput& row = rows[index];
        diagnostics << log_prefix << "row " << index + 1 << "/" << rows.size() << " id=" << row.row_id
                    << " date=" << row.date << " " << row.direction << " "
                    << util::format_shortest(row.amount) << " via=" << row.bank_ledger
                    << " counterparty=" << row.counterparty_ledger << '\n';
        posted.results.push_back(poster.post(row));
    }
    // Read after the last row, when the flag covers the whole batch.
    posted.books_may_have_changed = poster.books_may_have_changed;
    diagnostics << log_prefix << "spawn_blocking done count=" << posted.results.size() << '\n';
    return posted;
}

}  // namespace zorvane::posting
