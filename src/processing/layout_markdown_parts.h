// The steps of the layout converter (layout_markdown.h), exposed for their tests and for the
// PDF helper's full conversion (pdf_conversion.h), which finds a page's lines and tables
// with the same rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/processing/positioned_text_item.h"

namespace zorvane::processing {

// The usable items of one page, in the reader's order.
using PageItems = std::span<const PositionedTextItem* const>;

// One run of text within a line: trimmed item texts joined by the line rules.
struct LineSegment {
    std::string text;
    float left = 0;   // x of its first item
    float right = 0;  // the largest right edge among its items
};

struct LayoutLine {
    std::vector<LineSegment> segments;  // left to right, never empty
    float y = 0;                        // y of the line's first item in reading order
    float font_size = 0;                // the largest font size of its items, at least 0
};

struct TableColumn {
    float left = 0;
    float right = 0;
};

// Where one segment of a candidate row falls against a table's columns.
struct CellPlacement {
    enum class Kind : std::uint8_t {
        single,    // overlaps exactly one column, `column`
        spanning,  // overlaps two or more columns
        outside,   // overlaps none and lies wholly left of the first or right of the last
    };
    Kind kind = Kind::single;
    std::size_t column = 0;

    friend bool operator==(const CellPlacement&, const CellPlacement&) = default;
};

struct LayoutTable {
    std::vector<TableColumn> columns;  // ordered by left edge
    std::vector<LayoutLine> rows;      // top to bottom
};

// A run of consecutive lines [first, end) that counts as a table, and the largest segment
// count among its rows.
struct TableRun {
    std::size_t first = 0;
    std::size_t end = 0;
    std::size_t widest = 0;

    friend bool operator==(const TableRun&, const TableRun&) = default;
};

// The lines of one page's items: the usable ones (horizontal text that is not blank), grouped
// as the converter groups them.
[[nodiscard]] std::vector<LayoutLine> layout_lines_of_page(std::span<const PositionedTextItem> items);
[[nodiscard]] std::string format_page_marker(PageItems items, std::uint32_t page);
[[nodiscard]] std::vector<LayoutLine> group_layout_lines(PageItems items);
// `group` in reading order: its first item gives the line's y.
[[nodiscard]] std::optional<LayoutLine> assemble_layout_line(PageItems group);
// A table found among a page's lines: it took in the lines [first, end), its adopted header
// line included.
struct PageTable {
    std::size_t first = 0;
    std::size_t end = 0;
    LayoutTable table;
};

[[nodiscard]] std::vector<PageTable> find_page_tables(std::span<const LayoutLine> lines);
// The page's lines as Markdown: its tables, and paragraphs for the lines between them.
[[nodiscard]] std::string render_layout_tables(std::span<const LayoutLine> lines);
[[nodiscard]] std::string layout_page_paragraphs(std::span<const LayoutLine> lines);
[[nodiscard]] std::optional<TableRun> find_table_rows(std::span<const LayoutLine> lines,
                                                      std::size_t start);
[[nodiscard]] bool rows_aligned(const LayoutLine& a, const LayoutLine& b);
[[nodiscard]] std::vector<std::size_t> overlapping_columns(const LineSegment& segment,
                                                           std::span<const TableColumn> columns);
[[nodiscard]] std::optional<std::vector<CellPlacement>> assign_cells(
    const LayoutLine& line, std::span<const TableColumn> columns);
void add_table_row(LayoutTable& table, const LayoutLine& line,
                   const std::optional<std::vector<CellPlacement>>& placements);
[[nodiscard]] std::vector<std::string> pad_table_row(const LayoutLine& row,
                                                     std::span<const TableColumn> columns);
[[nodiscard]] float column_distance(const LineSegment& segment, const TableColumn& column);
// The table's rows as Markdown lines: cells filled, columns empty in every row left out, the
// first row as the header followed by the separator line.
[[nodiscard]] std::string write_layout_table(const LayoutTable& table);
[[nodiscard]] std::string escape_table_cell(std::string_view text);
[[nodiscard]] std::string join_table_row_cells(std::span<const std::string> cells,
                                               std::span<const std::size_t> kept_columns);

// Finds table runs over one page's lines and remembers every run it walks: once a run takes
// in a line of two or more segments, the run from that line is the rest of this one, so a
// page's lines are walked about once whatever order the starts are asked in.
// `find(start)` answers what find_table_rows(lines, start) answers.
class TableRunFinder {
public:
    explicit TableRunFinder(std::span<const LayoutLine> lines);
    [[nodiscard]] std::optional<TableRun> find(std::size_t start);

private:
    struct Run {
        std::size_t end = 0;
        std::size_t multi_segment_rows = 0;
        std::size_t widest = 0;
    };
    const Run& walk(std::size_t start);

    std::span<const LayoutLine> lines_;
    std::vector<std::optional<Run>> runs_;
};

// Whether line b is close enough below line a to continue a table: a.y - b.y is at most
// twice the larger font size of the two (a NaN distance is never close).
[[nodiscard]] bool close_below(const LayoutLine& a, const LayoutLine& b);

}  // namespace zorvane::processing
