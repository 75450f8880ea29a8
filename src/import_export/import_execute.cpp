/*
 * Sends the rows of a parsed CSV table to TallyPrime one after another and turns each answer into
 * a row outcome, then into the counts and messages of the result. The entry point reads the file,
 * opens the gateway and hands both to the row loop, which picks a row function by entity type. A
 * row function checks its fields first, so a refused row makes no request; then it builds the
 * record, runs one request and has the answer judged by the rule for masters or for vouchers.
 * Between rows only the result and the current run of time-outs are carried along.
 */
#include "src/import_export/import_execute.h"

#include <utility>

#include "src/import_export/import_row_fields.h"
#include "src/masters/gateway_calls.h"
#include "src/util/numbers.h"
#include "tally_client/client/client_operations.h"
#include "tally_client/client/tally_sdk_error.h"
#include "tally_client/client/voucher_operations.h"
#include "tally_client/models/tally_group_master.h"
#include "tally_client/models/tally_ledger_master.h"

namespace zorvane::import_export {
namespace {

using tally_client::ImportResult;
using Kind = ImportRowOutcome::Kind;

// The separator depends on whether anything has been joined yet: "a" and "b" give "a; b", a single
// line stands alone, and an empty list gives an empty string.
std::string joined_line_errors(const ImportResult& result) {
    std::string joined;
    for (const std::string& line : result.line_errors) {
        joined.append(joined.empty() ? "" : "; ").append(line);
    }
    return joined;
}

std::string count(std::int64_t value) {
    return util::format_integer(value);
}

// The outcome of a request that answered `sent`, judged by `judge`.
template <typename Sent, typename Judge>
ImportRowOutcome outcome_of(const Sent& sent, bool timed_out, Judge&& judge) {
    // The judge runs only when there is an answer to judge; a request that failed becomes a failed
    // row carrying the described error.
    ImportRowOutcome outcome =
        sent ? judge(*sent)
             : ImportRowOutcome::failed_with(tally_client::describe_tally_error(sent.error()));
    // Both flags are set after the judging, because the judges and failed_with build outcomes that
    // leave them false. A request that ended in an error counts as sent too, which import_table
    // relies on when it tracks time-outs.
    outcome.sent = true;
    outcome.timed_out = timed_out;
    return outcome;
}

// The amount is stored as given for either side; only the debit flag tells them apart. A voucher
// of 100 therefore gets two lines of 100, one with is_deemed_positive true and one with it false.
tally_client::TallyLedgerEntry voucher_line(std::string_view ledger, double amount, bool debit) {
    tally_client::TallyLedgerEntry line;
    line.ledger_name = std::string(ledger);
    line.amount = amount;
    line.is_deemed_positive = debit;
    line.is_party_ledger = false;
    return line;
}

// Copies the viewed text, so the record built from a row owns its strings; an absent value stays
// absent.
std::optional<std::string> owned(std::optional<std::string_view> text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

ImportRowOutcome master_import_outcome(const ImportResult& result, std::string_view entity) {
    if (result.errors > 0 || result.exceptions > 0) {
        if (!result.line_errors.empty()) {
            return ImportRowOutcome::failed_with(joined_line_errors(result));
        }
        return ImportRowOutcome::failed_with("Tally rejected " + std::string(entity) +
                                             " (created=" + count(result.created) +
                                             ", errors=" + count(result.errors) + ")");
    }
    // Line errors can arrive with both error counts at zero. Without this test an answer of
    // created=1 with a line error would be counted as a created row.
    if (!result.line_errors.empty()) {
        return ImportRowOutcome::failed_with(joined_line_errors(result));
    }
    // Created is tested before altered, so an answer with created=1 and altered=1 counts once, as
    // created.
    if (result.created > 0) {
        return {Kind::created, {}};
    }
    if (result.altered > 0) {
        return {Kind::altered, {}};
    }
    return {Kind::unchanged, {}};
}

// Stricter than the rule for masters: an answer that creates nothing is a failure here, even when
// it reports no error. With created=1 and exceptions=1 the row fails as well, since one bad count
// is enough.
ImportRowOutcome voucher_import_outcome(const ImportResult& result) {
    if (!result.line_errors.empty()) {
        return ImportRowOutcome::failed_with(joined_line_errors(result));
    }
    if (result.errors > 0 || result.exceptions > 0 || result.created == 0) {
        return ImportRowOutcome::failed_with(
            "Tally rejected voucher (created=" + count(result.created) + ", errors=" +
            count(result.errors) + ", exceptions=" + count(result.exceptions) + ")");
    }
    return {Kind::created, {}};
}

ImportRowOutcome import_group_row(const tally::GatewayClient& gateway,
                                  const std::vector<std::string>& headers, const ImportRow& row,
                                  const ImportFieldMap& fields, tally::GatewayRuntime& runtime) {
    const auto name = mapped_column_value(headers, row, fields, "name");
    if (!name) {
        return ImportRowOutcome::failed_with("missing name");
    }
    tally_client::TallyGroupMaster group;
    group.name = std::string(*name);
    // Only the name is required. A group without a parent is still sent, with the field left
    // unset.
    group.parent = owned(mapped_column_value(headers, row, fields, "parent"));
    bool timed_out = false;
    const auto sent = tally::run_tally_request(
        gateway, "create_group",
        [&](const tally_client::TallyClient& client) {
            return tally_client::create_group(client, group);
        },
        runtime, timed_out);
    return outcome_of(sent, timed_out,
                      [](const ImportResult& result) { return master_import_outcome(result, "group"); });
}

ImportRowOutcome import_ledger_row(const tally::GatewayClient& gateway,
                                   const std::vector<std::string>& headers, const ImportRow& row,
                                   const ImportFieldMap& fields, tally::GatewayRuntime& runtime) {
    const auto name = mapped_column_value(headers, row, fields, "name");
    if (!name) {
        return ImportRowOutcome::failed_with("missing name");
    }
    // A balance that is no number is refused rather than left out: the ledger would
    // otherwise be created without the balance the file gives it.
    auto balance = read_opening_balance(headers, row, fields);
    if (!balance) {
        return ImportRowOutcome::failed_with(std::move(balance.error()));
    }
    tally_client::TallyLedgerMaster ledger;
    ledger.name = std::string(*name);
    ledger.parent = owned(mapped_column_value(headers, row, fields, "parent"));
    // Two layers are unwrapped in turn: the outer one, checked above, says whether the cell could
    // be read, and the inner one, copied here, whether the row gives a balance at all.
    ledger.opening_balance = *balance;
    bool timed_out = false;
    const auto sent = tally::run_tally_request(
        gateway, "create_ledger",
        [&](const tally_client::TallyClient& client) {
            return tally_client::create_ledger(client, ledger);
        },
        runtime, timed_out);
    return outcome_of(sent, timed_out, [](const ImportResult& result) {
        return master_import_outcome(result, "ledger");
    });
}

ImportRowOutcome import_voucher_row(const tally::GatewayClient& gateway,
                                    const std::vector<std::string>& headers, const ImportRow& row,
                                    const ImportFieldMap& fields,
                                    const std::optional<std::string>& voucher_type,
                                    tally::GatewayRuntime& runtime) {
    auto fields_read = read_voucher_row(headers, row, fields, voucher_type);
    if (!fields_read) {
        auto& fault = fields_read.error();
        // A missing field takes precedence; the fault's own message is used only when no field is
        // named.
        return ImportRowOutcome::failed_with(
            fault.missing_field ? "missing " + std::string(*fault.missing_field)
                                : std::move(fault.message));
    }
    tally_client::TallyVoucher voucher;
    // The type is an owned string and can be moved; the other texts are views into the table and
    // have to be copied.
    voucher.voucher_type_name = std::move(fields_read->voucher_type);
    voucher.date = std::string(fields_read->date);
    voucher.effective_date = voucher.date;
    voucher.narration = owned(fields_read->narration);
    voucher.voucher_number = owned(fields_read->voucher_number);
    voucher.is_invoice = false;
    // Both lines carry the same amount, debit first and credit second, so the two sides of the
    // voucher balance.
    voucher.ledger_entries = {voucher_line(fields_read->debit_ledger, fields_read->amount, true),
                              voucher_line(fields_read->credit_ledger, fields_read->amount, false)};
    bool timed_out = false;
    const auto sent = tally::run_tally_request(
        gateway, "create_voucher",
        [&](const tally_client::TallyClient& client) {
            return tally_client::post_voucher(client, voucher);
        },
        runtime, timed_out);
    return outcome_of(sent, timed_out, [](const tally_client::PostedVoucher& posted) {
        return voucher_import_outcome(posted.result);
    });
}

ImportExecuteResult import_table(const ImportTable& table, const ImportExecuteParams& params,
                                 const tally::GatewayClient& gateway,
                                 tally::GatewayRuntime& runtime) {
    ImportExecuteResult result;
    result.entity_type = params.entity_type;
    // The counter goes on after the message list is full: 45 failed rows give errors = 45 and 40
    // line errors.
    const auto fail = [&](std::size_t line, std::string message) {
        ++result.errors;
        if (result.line_errors.size() < import_line_error_limit) {
            result.line_errors.push_back({static_cast<std::uint32_t>(line), std::move(message)});
        }
    };
    const auto& headers = table.headers();
    const auto& fields = params.mapping.fields;
    std::size_t time_outs_in_a_row = 0;
    for (std::size_t index = 0; index < table.row_count(); ++index) {
        // The row's place in the file, not its index in the table, is what goes into the messages.
        const auto line = table.row_line(index);
        // Once the limit is reached nothing below runs, so the counter can't fall again and every
        // later row ends up here. In a table of ten rows whose first three requests time out, the
        // other seven are added to the errors unsent.
        if (time_outs_in_a_row >= import_time_outs_before_stop) {
            fail(line, std::string(import_rest_not_sent_message));
            continue;
        }
        const auto row = table.row(index);
        ImportRowOutcome outcome;
        // One entity type holds for the whole table. A new enumerator needs a case here: without
        // one the outcome would keep its default, unchanged, and the row would show up in no
        // count.
        switch (params.entity_type) {
            case ImportEntityType::group:
                outcome = import_group_row(gateway, headers, row, fields, runtime);
                break;
            case ImportEntityType::ledger:
                outcome = import_ledger_row(gateway, headers, row, fields, runtime);
                break;
            case ImportEntityType::voucher:
                outcome = import_voucher_row(gateway, headers, row, fields, params.voucher_type,
                                             runtime);
                break;
        }
        switch (outcome.kind) {
            case Kind::created:
                ++result.created;
                break;
            case Kind::altered:
                ++result.altered;
                break;
            // Unchanged rows are counted nowhere, so created, altered and errors together can be
            // fewer than the rows of the table.
            case Kind::unchanged:
                break;
            case Kind::failed:
                fail(line, std::move(outcome.failure));
                break;
        }
        // Rows refused before anything was sent neither count nor break the run.
        if (outcome.timed_out) {
            // Two time-outs, a row refused for a missing name and another time-out make a run of
            // three, because the refused row leaves the counter alone.
            ++time_outs_in_a_row;
        } else if (outcome.sent) {
            // Any request that came back without timing out ends the run, even if TallyPrime
            // rejected the row.
            time_outs_in_a_row = 0;
        }
    }
    return result;
}

std::expected<ImportExecuteResult, std::string> import_execute_blocking(
    const ImportExecuteParams& params, const tally::TallyConnection& connection,
    tally::GatewayRuntime& runtime) {
    // The file is read before the gateway is opened, so an unreadable file ends the command
    // without a gateway.
    auto table = read_import_csv(params.path);
    if (!table) {
        return std::unexpected(std::move(table.error()));
    }
    auto gateway = masters::open_gateway(connection, tally::master_timeout, "import_execute");
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    // From here on failures belong to single rows and are reported inside the result; the error
    // side of the return value is used only by the two steps above.
    return import_table(*table, params, *gateway, runtime);
}

}  // namespace zorvane::import_export
