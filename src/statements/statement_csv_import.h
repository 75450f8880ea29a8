// Reading a statement CSV file back into the statement extraction JSON that statement
// documents store. The file is read strictly: a header row, then records with exactly as
// many fields as the header, all valid UTF-8 (blank lines are skipped); the first bad
// record ends the read with nothing built. Cells that are not numbers are no fault: an
// amount becomes 0 and a closing balance null.
//
// The JSON is compact with the keys of every object in byte order:
//   {"bankLedger":…,"company":…,"csvPath":…,"docType":…,"filename":…,"meta":{},
//    "reconciliation":{"issues":[],"ok":true},"rows":[{"amount":…,"closingBalance":…,
//    "counterpartyLedger":…,"date":…,"direction":…,"id":"row-0","narration":…},…]}
// Pure functions apart from reading the file; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zorvane::statements {

struct StatementCsvImport {
    std::string extraction_json;
    // Whether a doc_type cell of the file chose "docType"; otherwise it holds the default,
    // "bank_statement", which a caller that knows better may override.
    bool doc_type_from_file = false;
};

// Reads the file at `path`; "filename" is `filename` as given, "csvPath" the path's text.
// Failures: the system's description when the file cannot be read, the reader's message
// for a malformed file, "CSV missing date column", then "CSV missing amount column".
[[nodiscard]] std::expected<StatementCsvImport, std::string> import_statement_csv(
    const std::filesystem::path& path, std::string_view filename);

// The same over a file's bytes already read.
[[nodiscard]] std::expected<StatementCsvImport, std::string> read_statement_csv(
    std::string_view bytes, std::string_view csv_path, std::string_view filename);

}  // namespace zorvane::statements
