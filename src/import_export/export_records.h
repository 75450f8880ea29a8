// The JSON forms of the CSV export commands: the ledger and voucher export parameters they
// read and the result both answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_table.h"
#include "records/value_kinds.h"

namespace zorvane::import_export {

struct ExportLedgersParams {
    std::optional<std::string> company;
    std::optional<std::vector<std::string>> columns;
    std::string dest_path;

    static const auto& record_table() {
        static const auto table = records::table(
            "ExportLedgersParams", records::key("company", &ExportLedgersParams::company),
            records::key("columns", &ExportLedgersParams::columns),
            records::key("destPath", &ExportLedgersParams::dest_path));
        return table;
    }
};

struct ExportVouchersParams {
    std::string from;
    std::string to;
    std::optional<std::string> company;
    std::optional<std::vector<std::string>> voucher_types;
    std::optional<std::vector<std::string>> columns;
    std::string dest_path;
    std::optional<bool> per_item;

    static const auto& record_table() {
        static const auto table = records::table(
            "ExportVouchersParams", records::key("from", &ExportVouchersParams::from),
            records::key("to", &ExportVouchersParams::to),
            records::key("company", &ExportVouchersParams::company),
            records::key("voucherTypes", &ExportVouchersParams::voucher_types),
            records::key("columns", &ExportVouchersParams::columns),
            records::key("destPath", &ExportVouchersParams::dest_path),
            records::key("perItem", &ExportVouchersParams::per_item));
        return table;
    }
};

// What an export wrote: the path as given, the data rows, the header, the file's size and
// the first five rows as written.
struct CsvExportResult {
    std::string path;
    std::uint64_t row_count = 0;
    std::vector<std::string> columns;
    std::uint64_t byte_size = 0;
    std::vector<std::vector<std::string>> preview;

    static const auto& record_table() {
        static const auto table = records::table(
            "CsvExportResult", records::key("path", &CsvExportResult::path),
            records::key("rowCount", &CsvExportResult::row_count),
            records::key("columns", &CsvExportResult::columns),
            records::key("byteSize", &CsvExportResult::byte_size),
            records::key("preview", &CsvExportResult::preview));
        return table;
    }
};

}  // namespace zorvane::import_export
