// The import of a CSV file into TallyPrime: each kept row sent as its own request (a group,
// a ledger, or a voucher of two lines), TallyPrime's answer deciding whether the row was
// created, altered, left unchanged or refused. A failed row never stops the import, with
// one exception: once three requests in a row ran into their time-out, TallyPrime is taken
// to have stopped answering and the rows not yet sent are reported as not sent rather than
// each waiting out its own time-out. Nothing is retried and nothing is undone.
//
// Blocking: one gateway turn per row, on the calling thread. Any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/import_export/import_csv.h"
#include "src/import_export/import_records.h"
#include "src/tally/gateway_client.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"
#include "tally_client/client/import_result.h"

namespace zorvane::import_export {

inline constexpr std::size_t import_line_error_limit = 40;
inline constexpr std::size_t import_time_outs_before_stop = 3;
inline constexpr std::string_view import_rest_not_sent_message =
    "TallyPrime did not answer; the rest of the file was not sent";

// What became of one row.
struct ImportRowOutcome {
    enum class Kind { created, altered, unchanged, failed };
    Kind kind = Kind::unchanged;
    // Why the row failed (failed only).
    std::string failure;
    // Whether a request went out for it, and whether that request ran into its time-out.
    bool sent = false;
    bool timed_out = false;

    [[nodiscard]] static ImportRowOutcome failed_with(std::string text) {
        return {Kind::failed, std::move(text)};
    }
};

// A group's or ledger's answer (`entity` "group" or "ledger" names it in the rejection):
// errors or exceptions fail the row with TallyPrime's line errors joined by "; ", else
// "Tally rejected {entity} (created=N, errors=M)"; line errors alone fail it too; otherwise
// created, else altered, else unchanged.
[[nodiscard]] ImportRowOutcome master_import_outcome(const tally_client::ImportResult& result,
                                                     std::string_view entity);

// A voucher's answer: created only when TallyPrime created it and reported no error,
// exception or line error; otherwise the line errors joined by "; ", else
// "Tally rejected voucher (created=N, errors=M, exceptions=K)".
[[nodiscard]] ImportRowOutcome voucher_import_outcome(const tally_client::ImportResult& result);

// One row each, sent through the gateway (calls "create_group", "create_ledger",
// "create_voucher").
[[nodiscard]] ImportRowOutcome import_group_row(const tally::GatewayClient& gateway,
                                                const std::vector<std::string>& headers,
                                                const ImportRow& row, const ImportFieldMap& fields,
                                                tally::GatewayRuntime& runtime);
[[nodiscard]] ImportRowOutcome import_ledger_row(const tally::GatewayClient& gateway,
                                                 const std::vector<std::string>& headers,
                                                 const ImportRow& row, const ImportFieldMap& fields,
                                                 tally::GatewayRuntime& runtime);
[[nodiscard]] ImportRowOutcome import_voucher_row(const tally::GatewayClient& gateway,
                                                  const std::vector<std::string>& headers,
                                                  const ImportRow& row, const ImportFieldMap& fields,
                                                  const std::optional<std::string>& voucher_type,
                                                  tally::GatewayRuntime& runtime);

// Sends every row of the table as the parameters' entity and counts what became of them.
[[nodiscard]] ImportExecuteResult import_table(const ImportTable& table,
                                               const ImportExecuteParams& params,
                                               const tally::GatewayClient& gateway,
                                               tally::GatewayRuntime& runtime);

// The command's blocking body: reads the file at the (trimmed) path and imports it into the
// configured company (30 s per request, operation "import_execute"). Failures, before any
// row is sent: the reader's message, the client's text.
[[nodiscard]] std::expected<ImportExecuteResult, std::string> import_execute_blocking(
    const ImportExecuteParams& params, const tally::TallyConnection& connection,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::import_export
