// The JSON forms of the CSV import commands: the mapping and the parameters of the dry run
// and the import they read, the preview, the dry run's findings and the import's counts
// they answer.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record_table.h"
#include "records/value_kinds.h"

namespace zorvane::import_export {

// Which CSV header feeds which target field ("name", "parent", "amount" ...).
struct ImportMapping {
    // The row readers ask for their targets by literal name: "name", "parent" and
    // "opening_balance" for masters; "date", "debit_ledger", "credit_ledger", "amount",
    // "voucher_type", "narration" and "voucher_number" for vouchers. Renaming a target means
    // changing the reader and the mappings together.
    std::map<std::string, std::string> fields;

    // Pairs each JSON key with the member it belongs to. The table is a function-local static:
    // built on the first call, initialised once even when several threads arrive together, and
    // shared by reference afterwards. The other records here do the same.
    static const auto& record_table() {
        static const auto table =
            records::table("ImportMapping", records::key("fields", &ImportMapping::fields));
        return table;
    }
};

// A new value also needs a spelling in EnumSpellings below and a case in the switch of
// import_table.
enum class ImportEntityType { ledger, group, voucher };

}  // namespace zorvane::import_export

namespace zorvane::records {

// A specialisation has to be declared in a namespace that encloses its primary template, so
// import_export is closed before it and opened again after it.
template <>
struct EnumSpellings<import_export::ImportEntityType> {
    // These words are the JSON form of the enum, so changing one changes what callers have to
    // send. The array takes its size from the list.
    static constexpr std::array values{
        Spelling{import_export::ImportEntityType::ledger, "ledger"},
        Spelling{import_export::ImportEntityType::group, "group"},
        Spelling{import_export::ImportEntityType::voucher, "voucher"}};
};

}  // namespace zorvane::records

namespace zorvane::import_export {

// The same inputs as the import itself, without the confirmation flag.
struct ImportDryRunParams {
    std::string path;
    ImportMapping mapping;
    ImportEntityType entity_type = ImportEntityType::ledger;
    std::optional<std::string> voucher_type;

    static const auto& record_table() {
        // Keys are written out apart from the member names, as in "entityType" for entity_type, so
        // renaming a member leaves the JSON form as it was.
        static const auto table = records::table(
            "ImportDryRunParams", records::key("path", &ImportDryRunParams::path),
            records::key("mapping", &ImportDryRunParams::mapping),
            records::key("entityType", &ImportDryRunParams::entity_type),
            records::key("voucherType", &ImportDryRunParams::voucher_type));
        return table;
    }
};

struct ImportExecuteParams {
    std::string path;
    ImportMapping mapping;
    // Chosen once for the whole file: every row is sent as this type, so groups, ledgers and
    // vouchers can't be mixed in one import.
    ImportEntityType entity_type = ImportEntityType::ledger;
    // The fallback for voucher rows that give no type of their own; a blank text counts as none.
    // Group and ledger rows don't use it.
    std::optional<std::string> voucher_type;
    bool confirm = false;

    static const auto& record_table() {
        static const auto table = records::table(
            "ImportExecuteParams", records::key("path", &ImportExecuteParams::path),
            records::key("mapping", &ImportExecuteParams::mapping),
            records::key("entityType", &ImportExecuteParams::entity_type),
            records::key("voucherType", &ImportExecuteParams::voucher_type),
            records::key("confirm", &ImportExecuteParams::confirm));
        return table;
    }
};

struct CsvPreview {
    std::string path;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> sample_rows;
    // A number of its own, so it can differ from the size of sample_rows.
    std::uint32_t total_rows = 0;

    static const auto& record_table() {
        static const auto table = records::table(
            "CsvPreview", records::key("path", &CsvPreview::path),
            records::key("headers", &CsvPreview::headers),
            records::key("sampleRows", &CsvPreview::sample_rows),
            records::key("totalRows", &CsvPreview::total_rows));
        return table;
    }
};

// One finding of an import, tied to the file line on which its record starts.
struct ImportLineError {
    // The import fills this from the table's line number, narrowed to 32 bits. It isn't a row
    // index: a record that spans two lines moves the number of the next record by two instead of
    // one.
    std::uint32_t row = 0;
    std::string message;

    // Two findings are equal when both the line and the message match.
    friend bool operator==(const ImportLineError&, const ImportLineError&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("ImportLineError", records::key("row", &ImportLineError::row),
                           records::key("message", &ImportLineError::message));
        return table;
    }
};

struct ImportDryRunResult {
    ImportEntityType entity_type = ImportEntityType::ledger;
    std::uint32_t total_rows = 0;
    std::uint32_t will_create = 0;
    std::uint32_t will_alter = 0;
    // The two counts are stored beside the lists and not derived from them, so the code that fills
    // this record has to set both.
    std::uint32_t warning_count = 0;
    std::uint32_t error_count = 0;
    std::vector<ImportLineError> warnings;
    std::vector<ImportLineError> errors;

    static const auto& record_table() {
        static const auto table = records::table(
            "ImportDryRunResult", records::key("entityType", &ImportDryRunResult::entity_type),
            records::key("totalRows", &ImportDryRunResult::total_rows),
            records::key("willCreate", &ImportDryRunResult::will_create),
            records::key("willAlter", &ImportDryRunResult::will_alter),
            records::key("warningCount", &ImportDryRunResult::warning_count),
            records::key("errorCount", &ImportDryRunResult::error_count),
            records::key("warnings", &ImportDryRunResult::warnings),
            records::key("errors", &ImportDryRunResult::errors));
        return table;
    }
};

// What an import did: the rows TallyPrime created or altered, every row that failed, and the
// first 40 failures.
struct ImportExecuteResult {
    ImportEntityType entity_type = ImportEntityType::ledger;
    std::uint32_t created = 0;
    std::uint32_t altered = 0;
    // Includes the rows never sent after repeated time-outs. It can exceed the size of
    // line_errors, which stops growing at its limit.
    std::uint32_t errors = 0;
    // In table order, because rows are handled one at a time from first to last.
    std::vector<ImportLineError> line_errors;

    static const auto& record_table() {
        static const auto table = records::table(
            "ImportExecuteResult", records::key("entityType", &ImportExecuteResult::entity_type),
            records::key("created", &ImportExecuteResult::created),
            records::key("altered", &ImportExecuteResult::altered),
            records::key("errors", &ImportExecuteResult::errors),
            records::key("lineErrors", &ImportExecuteResult::line_errors));
        return table;
    }
};

}  // namespace zorvane::import_export
