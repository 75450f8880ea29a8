// The one writer of CSV files: a header row and data rows of texts, comma-separated, a line
// feed after every record, a field quoted only when it holds a comma, a double quote, a
// carriage return or a line feed (its double quotes doubled). Every data row gets exactly
// as many fields as the header: short rows are padded with empty fields, long rows cut.
// Texts are written byte for byte: no byte-order mark, no trimming, nothing neutralised.
//
// The file is never half-written: records gather in a 64 KiB buffer that goes to a
// temporary file beside the target whenever the next record might not fit, and the file is
// renamed into place only when everything is written, so a failure leaves the earlier file
// (or none) as it was. Memory stays bounded apart from the rows themselves and the preview.
//
// Calls share nothing; each blocks its thread for all its file work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "src/util/atomic_file.h"
#include "src/util/rows.h"

namespace zorvane::statements {

inline constexpr std::size_t csv_preview_row_count = 5;
// Large enough that the write calls cost little beside the encoding (an 8 KiB buffer makes
// them the larger part of the time), small enough to stay in the processor's cache.
inline constexpr std::size_t csv_buffer_size = 65536;

struct CsvWriteOutcome {
    // The first five data rows (fewer when there are fewer), each as written: one text per
    // header.
    std::vector<util::Row> preview;
    // The number of data rows given (the header row is not counted).
    std::uint64_t row_count = 0;
    // The size of the file in place, as the file system reports it.
    std::uint64_t byte_size = 0;
};

// Appends one record of exactly `field_count` fields taken from `row`, ended by a line
// feed: the encoding every file of write_rows_csv is made of.
void append_csv_record(std::string& out, const util::Row& row, std::size_t field_count);

// Makes a text cell safe for a file people open in a spreadsheet: a text that starts with
// "=", "+", "-", "@", a tab or a carriage return gets a leading "'", so the spreadsheet shows
// it rather than running it as a formula. For text columns only: number columns keep their
// sign. write_rows_csv itself changes nothing (its statement files are read back).
void guard_formula_start(std::string& text);

// Writes the file at `path` (absolute or relative to the working folder), creating its
// missing folders, and replaces whatever file was there in one step. Fails with the
// system's description of the failing step; a size that cannot be read after the file is
// in place gives "failed to read written CSV metadata: " and the description.
[[nodiscard]] std::expected<CsvWriteOutcome, std::string> write_rows_csv(
    const std::filesystem::path& path, const util::Row& headers, const std::vector<util::Row>& rows,
    util::AtomicWriteOptions options = {});

struct NewCsvFile {
    std::filesystem::path path;
    CsvWriteOutcome outcome;
};

// The file name to try for the attempt-th time (0, 1, 2 ...) in write_rows_csv_new_file.
using CsvFileNamer = std::function<std::string(std::uint64_t attempt)>;

// Like write_rows_csv, but the file never replaces another: it goes into `folder` (which
// must exist) under the first name from `name_for` that nothing holds yet. Fails with the
// system's "File exists" description when the first `max_attempts` names are all taken.
[[nodiscard]] std::expected<NewCsvFile, std::string> write_rows_csv_new_file(
    const std::filesystem::path& folder, const CsvFileNamer& name_for, std::uint64_t max_attempts,
    const util::Row& headers, const std::vector<util::Row>& rows,
    util::AtomicWriteOptions options = {});

}  // namespace zorvane::statements
