// Tables of a page: runs of lines whose segments line up, their columns, and their cells.
//
// Cost on hostile pages. Runs are found once per start line and remembered (a run that
// starts inside another run is that run's tail), so detection makes O(lines) alignment
// tests per page; one alignment test of lines with m and n segments costs
// O((m + n) log n). Placing a row against a table's columns costs O(segments x columns),
// so a page's total stays within O(items^2), reached only by tables whose rows keep adding
// columns; ordinary pages are close to linear.
#include <algorithm>
#include <cmath>
#include <limits>

#include "src/processing/layout_geometry.h"
#include "src/processing/layout_markdown_parts.h"
#include "src/util/text.h"

namespace zorvane::processing {
namespace {

constexpr float edge_match_tolerance = 2.5f;
constexpr float column_tolerance = 1.5f;
constexpr float close_line_step = 2.0f;  // times the larger font size of the two lines
constexpr std::size_t no_index = std::numeric_limits<std::size_t>::max();

// Count thresholds as exact fractions of whole counts.
bool at_least_three_quarters(std::size_t count, std::size_t of) { return 4 * count >= 3 * of; }
bool at_least_three_fifths(std::size_t count, std::size_t of) { return 5 * count >= 3 * of; }

std::size_t segment_count(const LayoutLine& line) { return line.segments.size(); }

// The segments of one line by one edge, for "the first unmatched segment whose edge is
// within the tolerance": the finite edge values sorted, and a minimum tree over the segment
// indices in that order, a matched segment's index replaced by no_index.
class UnmatchedEdges {
public:
    UnmatchedEdges(const std::vector<LineSegment>& segments, float LineSegment::*edge) {
        for (std::size_t index = 0; index < segments.size(); ++index) {
            const float value = segments[index].*edge;
            // A non-finite edge is never within a finite distance of anything.
            if (std::isfinite(value)) {
                entries_.push_back({value, index});
            }
        }
        std::sort(entries_.begin(), entries_.end(), [](const Entry& left, const Entry& right) {
            return left.value < right.value;
        });
        size_ = entries_.size();
        tree_.assign(2 * size_, no_index);
        position_.assign(segments.size(), no_index);
        for (std::size_t position = 0; position < size_; ++position) {
            tree_[size_ + position] = entries_[position].index;
            position_[entries_[position].index] = position;
        }
        for (std::size_t node = size_; node-- > 1;) {
            tree_[node] = std::min(tree_[2 * node], tree_[2 * node + 1]);
        }
    }

    // The smallest unmatched index whose edge e has |e - value| <= tolerance, computed in
    // float; no_index when none. fl(e - value) grows with e, so the hits are one range.
    [[nodiscard]] std::size_t first_within(float value) const {
        if (!std::isfinite(value)) {
            return no_index;
        }
        const auto low = std::partition_point(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.value - value < -edge_match_tolerance;
        });
        const auto high = std::partition_point(low, entries_.end(), [&](const Entry& e) {
            return !(e.value - value > edge_match_tolerance);
        });
        return range_minimum(static_cast<std::size_t>(low - entries_.begin()),
                             static_cast<std::size_t>(high - entries_.begin()));
    }

    void remove(std::size_t index) {
        std::size_t node = position_[index];
        if (node == no_index) {
            return;
        }
        node += size_;
        tree_[node] = no_index;
        for (node /= 2; node >= 1; node /= 2) {
            tree_[node] = std::min(tree_[2 * node], tree_[2 * node + 1]);
        }
    }

private:
    struct Entry {
        float value;
        std::size_t index;
    };

    [[nodiscard]] std::size_t range_minimum(std::size_t low, std::size_t high) const {
        std::size_t best = no_index;
        for (low += size_, high += size_; low < high; low /= 2, high /= 2) {
            if (low & 1) {
                best = std::min(best, tree_[low++]);
            }
            if (high & 1) {
                best = std::min(best, tree_[--high]);
            }
        }
        return best;
    }

    std::vector<Entry> entries_;
    std::size_t size_ = 0;
    std::vector<std::size_t> tree_;
    std::vector<std::size_t> position_;
};

// The segments' edges merged into columns: spans sorted by left edge, each joining the
// previous column when it starts at most 1.5 past that column's right edge.
std::vector<TableColumn> table_columns(std::span<const LayoutLine> lines, const TableRun& run) {
    std::vector<TableColumn> spans;
    for (std::size_t index = run.first; index < run.end; ++index) {
        const std::size_t count = segment_count(lines[index]);
        if (count >= 2 && at_least_three_quarters(count, run.widest)) {
            for (const LineSegment& segment : lines[index].segments) {
                spans.push_back({segment.left, segment.right});
            }
        }
    }
    stable_sort_by_key(spans, [](const TableColumn& span) { return float_order_key(span.left); });
    std::vector<TableColumn> columns;
    for (const TableColumn& span : spans) {
        if (!columns.empty() && span.left <= columns.back().right + column_tolerance) {
            columns.back().right = max_skipping_nan(columns.back().right, span.right);
        } else {
            columns.push_back(span);
        }
    }
    return columns;
}

// Whether a distance beats the best one so far: the smaller wins, a tie keeps the earlier
// (leftmost) column, and a NaN distance never beats a number.
bool nearer(float distance, float best) {
    return (std::isnan(best) && !std::isnan(distance)) || distance < best;
}

bool is_numeric_cell_text(std::string_view text) {
    bool has_digit = false;
    for (const char byte : text) {
        if (byte >= '0' && byte <= '9') {
            has_digit = true;
        } else if (std::string_view(",.-+()").find(byte) == std::string_view::npos) {
            return false;
        }
    }
    return has_digit;
}

}  // namespace

TableRunFinder::TableRunFinder(std::span<const LayoutLine> lines)
    : lines_(lines), runs_(lines.size()) {}

std::optional<TableRun> TableRunFinder::find(std::size_t start) {
    if (start >= lines_.size() || segment_count(lines_[start]) < 2) {
        return std::nullopt;
    }
    const Run& run = walk(start);
    // A table needs two rows of two or more segments, and one row of at least three.
    if (run.multi_segment_rows < 2 || run.widest < 3) {
        return std::nullopt;
    }
    return TableRun{start, run.end, run.widest};
}

const TableRunFinder::Run& TableRunFinder::walk(std::size_t start) {
    if (runs_[start]) {
        return *runs_[start];
    }
    std::size_t reference = start;
    std::size_t current = start;
    std::size_t joined = no_index;  // a later line whose run is known and continues this one
    while (current + 1 < lines_.size()) {
        const std::size_t next = current + 1;
        if (!close_below(lines_[current], lines_[next])) {
            break;
        }
        const std::size_t count = segment_count(lines_[next]);
        if (count >= 2) {
            if (!rows_aligned(lines_[reference], lines_[next])) {
                break;
            }
            if (runs_[next]) {
                joined = next;
                break;
            }
            reference = next;
            current = next;
        } else if (count == 1) {
            // A wrapped cell text stays in the run only when the table resumes below it.
            const std::size_t after = next + 1;
            if (after >= lines_.size() || !close_below(lines_[next], lines_[after]) ||
                !rows_aligned(lines_[reference], lines_[after])) {
                break;
            }
            current = next;
        } else {
            break;
        }
    }
    Run tail;
    std::size_t scan_end = current + 1;
    if (joined != no_index) {
        tail = *runs_[joined];
        scan_end = joined;
    } else {
        tail.end = current + 1;
    }
    for (std::size_t index = scan_end; index-- > start;) {
        const std::size_t count = segment_count(lines_[index]);
        if (count >= 2) {
            ++tail.multi_segment_rows;
            tail.widest = std::max(tail.widest, count);
            runs_[index] = tail;
        }
    }
    return *runs_[start];
}

bool close_below(const LayoutLine& a, const LayoutLine& b) {
    const float step = a.y - b.y;
    return step <= close_line_step * max_skipping_nan(a.font_size, b.font_size);
}

bool rows_aligned(const LayoutLine& a, const LayoutLine& b) {
    const std::size_t smaller = std::min(segment_count(a), segment_count(b));
    // 0.6 of the smaller count, halves up (0.6 x a whole number is never a half), at least 2.
    const std::size_t needed = std::max<std::size_t>(2, (6 * smaller + 5) / 10);
    if (smaller < needed) {
        return false;
    }
    UnmatchedEdges lefts(b.segments, &LineSegment::left);
    UnmatchedEdges rights(b.segments, &LineSegment::right);
    std::size_t matches = 0;
    for (const LineSegment& segment : a.segments) {
        const std::size_t match =
            std::min(lefts.first_within(segment.left), rights.first_within(segment.right));
        if (match != no_index) {
            lefts.remove(match);
            rights.remove(match);
            if (++matches >= needed) {
                return true;
            }
        }
    }
    return false;
}

std::optional<TableRun> find_table_rows(std::span<const LayoutLine> lines, std::size_t start) {
    return TableRunFinder(lines).find(start);
}

std::vector<std::size_t> overlapping_columns(const LineSegment& segment,
                                             std::span<const TableColumn> columns) {
    std::vector<std::size_t> overlapped;
    for (std::size_t index = 0; index < columns.size(); ++index) {
        const TableColumn& column = columns[index];
        if (min_skipping_nan(segment.right, column.right + column_tolerance) >
            max_skipping_nan(segment.left, column.left - column_tolerance)) {
            overlapped.push_back(index);
        }
    }
    return overlapped;
}

std::optional<std::vector<CellPlacement>> assign_cells(const LayoutLine& line,
                                                       std::span<const TableColumn> columns) {
    if (columns.empty()) {
        return std::nullopt;
    }
    std::vector<CellPlacement> placements;
    placements.reserve(line.segments.size());
    for (const LineSegment& segment : line.segments) {
        const std::vector<std::size_t> overlapped = overlapping_columns(segment, columns);
        if (overlapped.size() == 1) {
            placements.push_back({CellPlacement::Kind::single, overlapped.front()});
        } else if (overlapped.size() >= 2) {
            // One text across three columns is a heading or a note, not a row.
            if (line.segments.size() == 1 && overlapped.size() >= 3) {
                return std::nullopt;
            }
            placements.push_back({CellPlacement::Kind::spanning, 0});
        } else if (segment.left >= columns.back().right || segment.right <= columns.front().left) {
            placements.push_back({CellPlacement::Kind::outside, 0});
        } else {
            // Text in the gap between two columns belongs to no table cell.
            return std::nullopt;
        }
    }
    return placements;
}

void add_table_row(LayoutTable& table, const LayoutLine& line,
                   const std::optional<std::vector<CellPlacement>>& placements) {
    if (placements) {
        for (std::size_t index = 0; index < placements->size() && index < line.segments.size();
             ++index) {
            const CellPlacement& placement = (*placements)[index];
            const LineSegment& segment = line.segments[index];
            if (placement.kind == CellPlacement::Kind::single &&
                placement.column < table.columns.size()) {
                TableColumn& column = table.columns[placement.column];
                column.left = min_skipping_nan(column.left, segment.left);
                column.right = max_skipping_nan(column.right, segment.right);
            } else if (placement.kind == CellPlacement::Kind::outside) {
                table.columns.push_back({segment.left, segment.right});
            }
        }
        const auto by_left = [](const TableColumn& left, const TableColumn& right) {
            return float_order_key(left.left) < float_order_key(right.left);
        };
        // Sorting columns already in order changes nothing; skip the work for the usual row.
        if (!std::is_sorted(table.columns.begin(), table.columns.end(), by_left)) {
            stable_sort_by_key(table.columns,
                               [](const TableColumn& column) { return float_order_key(column.left); });
        }
    }
    table.rows.push_back(line);
}

float column_distance(const LineSegment& segment, const TableColumn& column) {
    std::string_view text = util::trim_unicode_whitespace(segment.text);
    const std::size_t last_space = text.rfind(' ');
    if (last_space != std::string_view::npos) {
        const std::string_view tail = text.substr(last_space + 1);
        // A trailing currency code ("1,234.50 INR") does not make an amount a word.
        if (tail.size() == 3 &&
            std::all_of(tail.begin(), tail.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
            text = util::trim_unicode_whitespace(text.substr(0, last_space));
        }
    }
    // Numbers line up on their right edge, words on their left edge.
    return is_numeric_cell_text(text) ? std::fabs(segment.right - column.right)
                                      : std::fabs(segment.left - column.left);
}

namespace {

// The non-empty cells of a row, in column order: a table whose rows keep adding columns
// must not cost a string per column per row.
using SparseCells = std::vector<std::pair<std::size_t, std::string>>;

SparseCells fill_row_cells(const LayoutLine& row, std::span<const TableColumn> columns) {
    if (columns.empty()) {
        return {};
    }
    std::vector<std::pair<std::size_t, const LineSegment*>> placed;
    placed.reserve(row.segments.size());
    for (const LineSegment& segment : row.segments) {
        std::size_t column = no_index;
        float best = 0;
        auto consider = [&](std::size_t index, float distance) {
            if (column == no_index || nearer(distance, best)) {
                column = index;
                best = distance;
            }
        };
        const std::vector<std::size_t> overlapped = overlapping_columns(segment, columns);
        if (overlapped.empty()) {
            for (std::size_t index = 0; index < columns.size(); ++index) {
                consider(index, std::fabs(columns[index].left - segment.left));
            }
        } else {
            for (const std::size_t index : overlapped) {
                consider(index, column_distance(segment, columns[index]));
            }
        }
        placed.emplace_back(column, &segment);
    }
    // Segments of one cell keep their order, joined with a space.
    stable_sort_by_key(placed, [](const auto& cell) { return cell.first; });
    SparseCells cells;
    for (const auto& [column, segment] : placed) {
        if (!cells.empty() && cells.back().first == column) {
            cells.back().second += ' ';
            cells.back().second += segment->text;
        } else {
            cells.emplace_back(column, segment->text);
        }
    }
    return cells;
}

void append_escaped(std::string& out, std::string_view text) {
    for (const char byte : text) {
        if (byte == '|') {
            out += '\\';
        }
        out += byte;
    }
}

// "| a | b |  | c |": the kept columns' cells, each escaped; an empty cell is nothing.
void append_table_row(std::string& out, const SparseCells& cells,
                      std::span<const std::size_t> kept_columns) {
    out += "| ";
    auto cell = cells.begin();
    for (std::size_t position = 0; position < kept_columns.size(); ++position) {
        if (position > 0) {
            out += " | ";
        }
        const std::size_t column = kept_columns[position];
        while (cell != cells.end() && cell->first < column) {
            ++cell;
        }
        if (cell != cells.end() && cell->first == column) {
            append_escaped(out, cell->second);
        }
    }
    out += " |";
}

}  // namespace

std::vector<std::string> pad_table_row(const LayoutLine& row, std::span<const TableColumn> columns) {
    std::vector<std::string> cells(columns.size());
    for (auto& [column, text] : fill_row_cells(row, columns)) {
        cells[column] = std::move(text);
    }
    return cells;
}

std::string escape_table_cell(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    append_escaped(escaped, text);
    return escaped;
}

std::string join_table_row_cells(std::span<const std::string> cells,
                                 std::span<const std::size_t> kept_columns) {
    SparseCells sparse;
    for (std::size_t column = 0; column < cells.size(); ++column) {
        if (!cells[column].empty()) {
            sparse.emplace_back(column, cells[column]);
        }
    }
    std::string line;
    append_table_row(line, sparse, kept_columns);
    return line;
}

std::string write_layout_table(const LayoutTable& table) {
    std::vector<SparseCells> rows;
    rows.reserve(table.rows.size());
    std::vector<bool> used(table.columns.size(), false);
    for (const LayoutLine& row : table.rows) {
        rows.push_back(fill_row_cells(row, table.columns));
        for (const auto& [column, text] : rows.back()) {
            used[column] = true;
        }
    }
    std::vector<std::size_t> kept;
    for (std::size_t column = 0; column < used.size(); ++column) {
        if (used[column]) {
            kept.push_back(column);
        }
    }
    std::string text;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (row > 0) {
            text += '\n';
        }
        append_table_row(text, rows[row], kept);
        if (row == 0) {
            text += "\n|";
            for (std::size_t count = 0; count < kept.size(); ++count) {
                text += "---|";
            }
        }
    }
    return text;
}

std::vector<PageTable> find_page_tables(std::span<const LayoutLine> lines) {
    TableRunFinder finder(lines);
    std::vector<PageTable> tables;
    std::size_t free_begin = 0;  // lines not taken into a table are [free_begin, index)
    std::size_t index = 0;
    while (index < lines.size()) {
        const std::optional<TableRun> run =
            segment_count(lines[index]) >= 2 ? finder.find(index) : std::nullopt;
        if (!run) {
            ++index;
            continue;
        }
        PageTable found;
        found.table.columns = table_columns(lines, *run);
        found.first = index;

        // The line just above the run heads the table when it sits close, is wide enough
        // and fits the columns, although it did not line up well enough to start the run.
        if (free_begin < found.first) {
            const LayoutLine& header = lines[found.first - 1];
            const std::size_t count = segment_count(header);
            if (close_below(header, lines[run->first]) && count >= 2 &&
                at_least_three_fifths(count, found.table.columns.size())) {
                if (auto placements = assign_cells(header, found.table.columns)) {
                    add_table_row(found.table, header, placements);
                    --found.first;
                }
            }
        }
        LayoutTable& table = found.table;
        for (std::size_t row = run->first; row < run->end; ++row) {
            add_table_row(table, lines[row], assign_cells(lines[row], table.columns));
        }

        std::size_t candidate = run->end;
        while (candidate < lines.size()) {
            const LayoutLine& line = lines[candidate];
            if (!close_below(table.rows.back(), line)) {
                break;
            }
            auto placements = assign_cells(line, table.columns);
            if (!placements) {
                break;
            }
            if (!rows_aligned(table.rows.back(), line)) {
                // Leave the line to a table that starts with it or just below it.
                const std::size_t count = segment_count(line);
                if (count >= 2) {
                    const auto following = finder.find(candidate);
                    if (following && at_least_three_quarters(count, following->widest)) {
                        break;
                    }
                }
                const std::size_t after = candidate + 1;
                if (after < lines.size() && close_below(line, lines[after]) &&
                    segment_count(lines[after]) >= 2) {
                    const auto following = finder.find(after);
                    if (following && count >= 2 &&
                        at_least_three_fifths(count, following->widest)) {
                        break;
                    }
                }
            }
            add_table_row(table, line, placements);
            ++candidate;
        }
        found.end = candidate;
        tables.push_back(std::move(found));
        index = candidate;
        free_begin = candidate;
    }
    return tables;
}

std::string render_layout_tables(std::span<const LayoutLine> lines) {
    std::string text;
    const auto add_block = [&text](const std::string& block) {
        if (!text.empty()) {
            text += "\n\n";
        }
        text += block;
    };
    std::size_t free_begin = 0;
    for (const PageTable& table : find_page_tables(lines)) {
        if (free_begin < table.first) {
            add_block(layout_page_paragraphs(lines.subspan(free_begin, table.first - free_begin)));
        }
        add_block(write_layout_table(table.table));
        free_begin = table.end;
    }
    if (free_begin < lines.size()) {
        add_block(layout_page_paragraphs(lines.subspan(free_begin)));
    }
    return text;
}

}  // namespace zorvane::processing
