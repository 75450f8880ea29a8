#include "src/import_export/import_dryrun.h"

#include <cmath>

#include "src/tally/gateway_client.h"
#include "src/util/numbers.h"
#include "src/util/text.h"
#include "src/util/yyyymmdd.h"
#include "tally_client/client/client_operations.h"
#include "tally_client/client/tally_sdk_error.h"

namespace zorvane::import_export {
namespace {

std::string missing(std::string_view field) {
    return "missing required field: " + std::string(field);
}

void add_finding(std::vector<ImportLineError>& list, std::uint32_t& count, std::size_t line,
                 std::string message) {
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
    const auto value = [&](std::string_view field) {
        return mapped_column_value(headers, row, fields, field);
    };
    const auto date = value("date");
    const auto debit = value("debit_ledger");
    const auto credit = value("credit_ledger");
    const auto amount_text = value("amount");
    if (!date) {
        return missing("date");
    }
    if (auto checked = util::check_yyyymmdd(*date, "date"); !checked) {
        return checked.error();
    }
    if (!debit) {
        return missing("debit_ledger");
    }
    if (!credit) {
        return missing("credit_ledger");
    }
    if (!amount_text) {
        return missing("amount");
    }
    const auto amount = util::parse_decimal_text(*amount_text);
    if (!amount) {
        return "amount is not a number: " + std::string(*amount_text);
    }
    // Amounts are posted with two decimals: one that rounds to 0.00 would post nothing.
    if (!(*amount > 0) || util::format_two_decimals(*amount) == "0.00") {
        return std::string("amount must be greater than 0");
    }
    // A blank voucher type is refused by the posting, so it counts as none here too.
    const bool has_voucher_type =
        value("voucher_type") ||
        (voucher_type && !util::trim_unicode_whitespace(*voucher_type).empty());
    if (!has_voucher_type) {
        return std::string("missing voucher_type (column or param)");
    }
    if (!existing.contains(util::ascii_lower(*debit))) {
        return "debit_ledger '" + std::string(*debit) + "' not found in company";
    }
    if (!existing.contains(util::ascii_lower(*credit))) {
        return "credit_ledger '" + std::string(*credit) + "' not found in company";
    }
    return std::nullopt;
}

}  // namespace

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

bool DryRunTally::lists_full() const {
    return result.warnings.size() >= dry_run_list_limit &&
           result.errors.size() >= dry_run_list_limit;
}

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
        tally.warn(line, "parent missing; Tally may reject create");
    }
    if (const auto balance = mapped_column_value(headers, row, fields, "opening_balance");
        balance && !util::parse_decimal_text(*balance)) {
        tally.fail(line, "opening_balance is not a number: " + std::string(*balance));
        return;
    }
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
    auto table = read_import_csv(params.path);
    if (!table) {
        return std::unexpected(std::move(table.error()));
    }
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
