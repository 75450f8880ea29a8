// Writing the rows of one bank or credit-card statement as a statement CSV file: the
// eight statement columns, the rows as the page sends them (not checked, converted or
// reordered; cut or padded to eight fields), by default into a new file of the
// "statement-extracts" folder of the application data folder, where the statement
// documents find it. Blocks its thread for its file work; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_table.h"
#include "src/platform/path_grants.h"
#include "src/util/rows.h"

namespace zorvane::statements {

inline constexpr std::array<std::string_view, 8> statement_csv_headers{
    "date",    "narration",           "amount",  "direction",
    "closing_balance", "counterparty_ledger", "company", "bank_ledger"};

inline constexpr std::string_view statement_extracts_folder_name = "statement-extracts";

// The stem of a new file when the page names none.
inline constexpr std::string_view default_statement_stem = "bank-statement";

// The answer of write_statement_csv.
struct CsvWriteResult {
    std::string path;
    std::uint64_t row_count = 0;
    std::uint64_t byte_size = 0;

    friend bool operator==(const CsvWriteResult&, const CsvWriteResult&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "CsvWriteResult", records::key("path", &CsvWriteResult::path),
            records::key("rowCount", &CsvWriteResult::row_count),
            records::key("byteSize", &CsvWriteResult::byte_size));
        return table;
    }
};

// Who asks, and where they may write.
struct StatementCsvPlace {
    // The application data folder; none when it could not be determined.
    std::optional<std::filesystem::path> data_folder;
    // The paths the user chose in this run when the page asks; null for the command line,
    // which is the user's own hand.
    const platform::PathGrants* grants = nullptr;
    // Seconds since 1970-01-01T00:00:00Z by the wall clock (negative counts as 0).
    std::int64_t unix_seconds = 0;
};

// The refusal of a destination inside the application data folder but outside
// "statement-extracts" (followed by the path).
inline constexpr std::string_view statement_path_in_data_folder_message =
    "a statement CSV may not be written inside the application data folder outside "
    "\"statement-extracts\": ";

// Writes `rows` under the statement header.
// - `dest_path` present and not blank after trimming: the trimmed path, replacing its file
//   in one step. It may not lie inside the application data folder, except inside
//   "statement-extracts"; from the page it must also have been chosen by the user, unless
//   it lies inside "statement-extracts" (where the page rewrites earlier statements).
// - Otherwise a new file "<stem>-<seconds>.csv" in "statement-extracts": the stem is
//   `filename` (or "bank-statement") through sanitize_file_stem. The file never replaces
//   another: when the name is taken, the next seconds value is used.
// Answers the path written, the number of rows given and the file's size in bytes.
[[nodiscard]] std::expected<CsvWriteResult, std::string> write_statement_csv(
    const std::optional<std::string>& filename, const std::vector<util::Row>& rows,
    const std::optional<std::string>& dest_path, const StatementCsvPlace& place);

}  // namespace zorvane::statements
