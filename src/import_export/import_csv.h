// Reading a CSV file the user picked for an import: the lenient reading every import step
// shares. Separators, quoting, line ends, blank lines and a leading byte-order mark are the
// CSV tokenizer's; on top of it every header and cell is trimmed of Unicode white space
// (after unquoting), records whose cells are all empty are dropped, and records may hold
// any number of cells. Each kept row remembers the file line it starts on.
//
// Only a regular file of at most 50 MB is read, and never more than that plus one byte.
// The table keeps the cells in the file's own buffer (rewritten in place, which unquoting
// and trimming only ever shorten) with eight bytes of index per cell, so a table costs
// little more than its file. Read-only once built; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::import_export {

inline constexpr std::uint64_t import_csv_size_limit = 52'428'800;

// One kept row: its cells, trimmed, in file order.
class ImportRow {
  public:
    struct Cell {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };

    ImportRow(const char* text, std::span<const Cell> cells) : text_(text), cells_(cells) {}

    [[nodiscard]] std::size_t size() const { return cells_.size(); }
    [[nodiscard]] std::string_view operator[](std::size_t index) const {
        return {text_ + cells_[index].offset, cells_[index].size};
    }
    [[nodiscard]] std::vector<std::string> copy() const;

  private:
    const char* text_;
    std::span<const Cell> cells_;
};

class ImportTable {
  public:
    [[nodiscard]] const std::vector<std::string>& headers() const { return headers_; }
    [[nodiscard]] std::size_t row_count() const { return row_lines_.size(); }
    [[nodiscard]] ImportRow row(std::size_t index) const;
    // The file line (from 1) on which the row starts.
    [[nodiscard]] std::size_t row_line(std::size_t index) const { return row_lines_[index]; }

  private:
    friend std::expected<ImportTable, std::string> parse_import_csv(std::string bytes);

    std::string text_;
    std::vector<std::string> headers_;
    std::vector<ImportRow::Cell> cells_;
    std::vector<std::uint32_t> row_starts_;  // index of each row's first cell, and one past the last
    std::vector<std::uint32_t> row_lines_;
};

// Reads the file at `path`. Failures: "failed to open CSV: " and the system's description
// (or "not a regular file", or "the file is larger than 50 MB (N bytes)"), then those of
// parse_import_csv.
[[nodiscard]] std::expected<ImportTable, std::string> read_import_csv(
    const std::filesystem::path& path);

// The table of a file's bytes. Failures: "failed to read CSV headers: " or "failed to read
// CSV row: " and what is wrong ("invalid UTF-8 on line N", "a quote opened on line N is
// never closed"), and "CSV has no headers" for a file without any record.
[[nodiscard]] std::expected<ImportTable, std::string> parse_import_csv(std::string bytes);

// The target field names and the CSV headers that feed them.
using ImportFieldMap = std::map<std::string, std::string>;

// The value of `field` in `row`: the mapping entry whose key equals the field (ASCII case
// aside), the first header equal to its value (the same way), that header's cell, when the
// row has it and it is not empty. No fallback to a header named like the field.
[[nodiscard]] std::optional<std::string_view> mapped_column_value(
    const std::vector<std::string>& headers, const ImportRow& row, const ImportFieldMap& fields,
    std::string_view field);

}  // namespace zorvane::import_export
