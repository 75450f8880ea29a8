/*
 * Predicts what an import would do with each row by counting it and collecting messages.
 * import_dryrun_blocking reads the file, fetches the ledger names unless the rows are groups, and
 * passes both to dry_run_table, which sends each row to the validator for its entity type. The
 * validators share one DryRunTally and add exactly one create, alter or error per row, so those
 * three counts sum to the rows examined, with warnings on top. Ledger names are compared in ASCII
 * lower case on both sides.
 */
#include "src/import_export/import_dryrun.h"

#include "src/import_export/import_row_fields.h"
#include "src/tally/gateway_client.h"
#include "src/util/text.h"
#include "tally_client/client/client_operations.h"
#include "tally_client/client/tally_sdk_error.h"

namespace zorvane::import_export {
namespace {

std::string missing(std::string_view field) {
    return "missing required field: " + std::string(field);
}

void add_finding(std::vector<ImportLineError>& list, std::uint32_t& count, std::size_t line,
                 std::string message) {
    // The count rises past the list limit as well: after 30 errors error_count is 30, while the
    // list holds the first 25.
    ++count;
    if (list.size() < dry_run_list_limit) {
        list.push_back({static_cast<std::uint32_t>(line), std::move(message)});
    }
}

// The first failing check of a voucher row, or nothing when the row would be created.
std::optional<std::string> voucher_row_fault(const std::vector<std::string>& headers,
                                             const ImportRow& row, const ImportFieldMap& fields,
                                             const LedgerNameSet& existing,
                                             const std::optional<std::string>& voucher_type) {
    const auto voucher = read_voucher_row(headers, row, fields, voucher_type);
    if (!voucher) {
        const auto& fault = voucher.error();
        // A fault either names a missing field, whose text is built below, or brings its own
        // message.
        if (!fault.missing_field) {
            return fault.message;
        }
        if (*fault.missing_field == "voucher_type") {
            return std::string("missing voucher_type (column or param)");
        }
        return missing(*fault.missing_field);
    }
    // The debit ledger comes first, so a row with both ledgers unknown reports just that one. The
    // lookup must lower-case exactly as collect_ledger_names does or matches are missed, while the
    // message keeps the file's spelling.
    if (!existing.contains(util::ascii_lower(voucher->debit_ledger))) {
        return "debit_ledger '" + std::string(voucher->debit_ledger) + "' not found in company";
    }
    if (!existing.contains(util::ascii_lower(voucher->credit_ledger))) {
        return "credit_ledger '" + std::string(voucher->credit_ledger) + "' not found in company";
    }
    return std::nullopt;
}

}  // namespace

// Names that differ only in ASCII case become one entry, so the set can be smaller than the list.
LedgerNameSet collect_ledger_names(const std::vector<tally_client::TallyLedger>& ledgers) {
    LedgerNameSet names;
    names.reserve(ledgers.size());
    for (const auto& ledger : ledgers) {
        names.insert(util::ascii_lower(ledger.name));
    }
    return names;
}

void DryRunTally::warn(std::size_t line, std::string message) {
    add_finding(result.warnings, result.warning_count, line, std::move(message));
}

void DryRunTally::fail(std::size_t line, std::string message) {
    add_finding(result.errors, result.error_count, line, std::move(message));
}

// One full list is not enough to stop, since later rows can still add to the other. Group and
// voucher rows give no warnings, so for them this stays false and the whole table is examined.
bool DryRunTally::lists_full() const {
    return result.warnings.size() >= dry_run_list_limit &&
           result.errors.size() >= dry_run_list_limit;
}

// A mapped, non-empty name is all a group needs. Existing groups are not looked up, so will_alter
// stays 0 for them.
void validate_group_row(const std::vector<std::string>& headers, const ImportRow& row,
                        const ImportFieldMap& fields, std::size_t line, DryRunTally& tally) {
    if (!mapped_column_value(headers, row, fields, "name")) {
        tally.fail(line, missing("name"));
        return;
    }
    ++tally.result.will_create;
}

void validate_ledger_row(const std::vector<std::string>& headers, const ImportRow& row,
                         const ImportFieldMap& fields, std::size_t line,
                         const LedgerNameSet& existing, DryRunTally& tally) {
    const auto name = mapped_column_value(headers, row, fields, "name");
    if (!name) {
        tally.fail(line, missing("name"));
        return;
    }
    if (!mapped_column_value(headers, row, fields, "parent")) {
        // A warning does not end the checks. A row without a parent whose name already exists gets
        // two warnings and still counts once, as an alter.
        tally.warn(line, "parent missing; Tally may reject create");
    }
    // The balance itself is not used here; reading it shows whether the import could.
    if (auto balance = read_opening_balance(headers, row, fields); !balance) {
        tally.fail(line, std::move(balance.error()));
        return;
    }
    // existing holds the company's ledgers and is not extended by the file's own rows, so two rows
    // with the same new name both count as creates.
    if (existing.contains(util::ascii_lower(*name))) {
        tally.warn(line, "ledger '" + std::string(*name) +
                             "' already exists (would Alter if action=Alter)");
        ++tally.result.will_alter;
        return;
    }
    ++tally.result.will_create;
}

void validate_voucher_row(const std::vector<std::string>& headers, const ImportRow& row,
                          const ImportFieldMap& fields, std::size_t line,
                          const LedgerNameSet& existing,
                          const std::optional<std::string>& voucher_type, DryRunTally& tally) {
    // The validator has no alter case: a voucher row is either a create or one error with its
    // first fault.
    if (auto fault = voucher_row_fault(headers, row, fields, existing, voucher_type)) {
        tally.fail(line, std::move(*fault));
        return;
    }
    ++tally.result.will_create;
}

ImportDryRunResult dry_run_table(const ImportTable& table, ImportEntityType entity,
                                 const ImportMapping& mapping,
                                 const std::optional<std::string>& voucher_type,
                                 const LedgerNameSet& existing) {
    DryRunTally tally;
    tally.result.entity_type = entity;
    // Set before the loop, which may stop early. If both lists are full after row 60 of 100,
    // total_rows is 100 while creates, alters and errors sum to 60.
    tally.result.total_rows = static_cast<std::uint32_t>(table.row_count());
    const auto& headers = table.headers();
    const auto& fields = mapping.fields;
    for (std::size_t index = 0; index < table.row_count() && !tally.lists_full(); ++index) {
        const auto row = table.row(index);
        const auto line = table.row_line(index);
        switch (entity) {
            case ImportEntityType::group:
                validate_group_row(headers, row, fields, line, tally);
                break;
            case ImportEntityType::ledger:
                validate_ledger_row(headers, row, fields, line, existing, tally);
                break;
            case ImportEntityType::voucher:
                validate_voucher_row(headers, row, fields, line, existing, voucher_type, tally);
                break;
        }
    }
    return std::move(tally.result);
}

std::expected<ImportDryRunResult, std::string> import_dryrun_blocking(
    const ImportDryRunParams& params, const tally::TallyConnection& connection,
    tally::GatewayRuntime& runtime) {
    // The file is read first, so one that cannot be used is reported without a request to Tally.
    auto table = read_import_csv(params.path);
    if (!table) {
        return std::unexpected(std::move(table.error()));
    }
    // Stays empty for groups, whose validator does not take it.
    LedgerNameSet existing;
    if (params.entity_type != ImportEntityType::group) {
        auto gateway = tally::tally_client_from_config(
            tally::tally_config_with_timeout(connection, tally::master_timeout), "import_dryrun");
        if (!gateway) {
            return std::unexpected(std::move(gateway.error()));
        }
        auto ledgers = tally::run_tally_request(*gateway, "get_ledgers",
                                                tally_client::get_ledgers, runtime);
        if (!ledgers) {
            return std::unexpected(tally_client::describe_tally_error(ledgers.error()));
        }
        existing = collect_ledger_names(*ledgers);
    }
    return dry_run_table(*table, params.entity_type, params.mapping, params.voucher_type,
                         existing);
}

}  // namespace zorvane::import_export
