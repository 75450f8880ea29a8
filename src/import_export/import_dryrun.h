// The dry run of a CSV import: every kept row checked the way the import will need it (for
// ledgers and vouchers also against the company's ledgers), counted as a create or an
// alter, its findings tied to the file line of its record. Nothing is written anywhere.
//
// The counts cover every finding of the rows examined; the lists keep the first 25 of each
// kind. Once both lists are full the remaining rows are not examined. Pure functions apart
// from import_dryrun_blocking, which reads the file and asks TallyPrime for its ledgers;
// any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "src/import_export/import_csv.h"
#include "src/import_export/import_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"
#include "tally_client/client/tally_group.h"

namespace zorvane::import_export {

inline constexpr std::size_t dry_run_list_limit = 25;

// The company's ledger names, ASCII letters lower-cased, nothing else changed.
using LedgerNameSet = std::unordered_set<std::string>;

[[nodiscard]] LedgerNameSet collect_ledger_names(
    const std::vector<tally_client::TallyLedger>& ledgers);

// What the rows examined so far have found.
struct DryRunTally {
    ImportDryRunResult result;

    void warn(std::size_t line, std::string message);
    void fail(std::size_t line, std::string message);
    [[nodiscard]] bool lists_full() const;
};

// One row each; they only count and add findings. `line` is the row's file line.
void validate_group_row(const std::vector<std::string>& headers, const ImportRow& row,
                        const ImportFieldMap& fields, std::size_t line, DryRunTally& tally);
void validate_ledger_row(const std::vector<std::string>& headers, const ImportRow& row,
                         const ImportFieldMap& fields, std::size_t line,
                         const LedgerNameSet& existing, DryRunTally& tally);
void validate_voucher_row(const std::vector<std::string>& headers, const ImportRow& row,
                          const ImportFieldMap& fields, std::size_t line,
                          const LedgerNameSet& existing,
                          const std::optional<std::string>& voucher_type, DryRunTally& tally);

// Checks the rows of `table` as `entity` (the ledger names are not used for groups).
[[nodiscard]] ImportDryRunResult dry_run_table(const ImportTable& table, ImportEntityType entity,
                                               const ImportMapping& mapping,
                                               const std::optional<std::string>& voucher_type,
                                               const LedgerNameSet& existing);

// The command's blocking body: reads the file at the (trimmed) path, asks the configured
// company for its ledgers unless the rows are groups (30 s, operation "import_dryrun", call
// "get_ledgers"), checks the rows. Failures: the reader's message, the client's text.
[[nodiscard]] std::expected<ImportDryRunResult, std::string> import_dryrun_blocking(
    const ImportDryRunParams& params, const tally::TallyConnection& connection,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::import_export
