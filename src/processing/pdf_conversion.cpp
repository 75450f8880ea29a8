#include "src/processing/pdf_conversion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "src/processing/layout_markdown_parts.h"
#include "src/util/text.h"

namespace zorvane::processing {
namespace {

// Classification (detection mode):
// - a page "has text" when it holds at least min_text_characters characters that are not
//   white space;
// - a page "needs OCR" when it has no text and images cover at least min_image_share of it;
// - the document is "text_based" when no page needs OCR (a document without pages
//   included), "mixed" when some but not all pages do, and when all do: "scanned" if every
//   page is at least scan_image_share covered by images (page-sized scans), otherwise
//   "image_based".
constexpr std::size_t min_text_characters = 20;
constexpr float min_image_share = 0.1f;
constexpr float scan_image_share = 0.8f;

// Prose against data: a segment of at least prose_words words is prose. A table whose
// cells average prose_words words or more is prose set side by side, not a table.
constexpr std::size_t prose_words = 4;
// Columns: left edges within this distance of a group's first edge start the same column.
constexpr float column_edge_tolerance = 2.5f;
// ... and a column is started by at least this many prose segments.
constexpr std::size_t column_min_segments = 3;

// Headings: a block of at most heading_max_lines lines whose smallest font size is at least
// these multiples of the body size.
constexpr std::size_t heading_max_lines = 2;
constexpr float heading_1_ratio = 1.8f;
constexpr float heading_2_ratio = 1.4f;
constexpr float heading_3_ratio = 1.2f;

// Encoding problems: at least one undecodable character in every encoding_share_divisor
// characters of text (2 %).
constexpr std::size_t encoding_share_divisor = 50;

// A reader's line belongs to a table when its baseline lies within the table's rows (this
// far above the first or below the last, the distance at which the layout groups items
// into one line) and it reaches into the table's columns (with the cells' tolerance).
constexpr float table_row_tolerance = 2.0f;
constexpr float table_column_tolerance = 1.5f;

// Texts here come from the reader's runs and the layout's segments, whose words are
// separated by single spaces.
std::size_t count_words(std::string_view text) {
    std::size_t words = 0;
    bool in_word = false;
    for (const char byte : text) {
        const bool space = byte == ' ';
        words += !space && !in_word ? 1 : 0;
        in_word = !space;
    }
    return words;
}

bool is_data_table(const LayoutTable& table) {
    std::size_t cells = 0;
    std::size_t words = 0;
    for (const LayoutLine& row : table.rows) {
        for (const LineSegment& segment : row.segments) {
            ++cells;
            words += count_words(segment.text);
        }
    }
    return cells > 0 && words < prose_words * cells;
}

bool is_rotated(const PositionedTextItem& item) {
    return !(std::fabs(item.rotation) < 0.5f) && item.kind == PositionedTextKind::text &&
           !util::trim_unicode_whitespace(item.text).empty();
}

struct TableSpan {
    float top = 0;
    float bottom = 0;
    float left = 0;
    float right = 0;
};

TableSpan span_of(const PageTable& table, std::span<const LayoutLine> lines) {
    TableSpan span{lines[table.first].y, lines[table.end - 1].y,
                   std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (const TableColumn& column : table.table.columns) {
        span.left = std::min(span.left, column.left);
        span.right = std::max(span.right, column.right);
    }
    return span;
}

bool in_table(const ConversionLine& line, const TableSpan& span) {
    return line.horizontal && line.y >= span.bottom - table_row_tolerance &&
           line.y <= span.top + table_row_tolerance &&
           line.right >= span.left - table_column_tolerance &&
           line.left <= span.right + table_column_tolerance;
}

// The first table a line falls into. Tables come top to bottom and hold disjoint runs of the
// page's lines (sorted from the top, NaN first), so their tops and bottoms only go down: a
// binary search skips the tables wholly above the line, and only the few after it whose top
// still reaches the line are tested.
std::optional<std::size_t> table_of(const ConversionLine& line, std::span<const TableSpan> spans) {
    const auto first = std::partition_point(spans.begin(), spans.end(), [&](const TableSpan& span) {
        return !(span.bottom - table_row_tolerance <= line.y);
    });
    for (auto candidate = first;
         candidate != spans.end() && candidate->top + table_row_tolerance >= line.y; ++candidate) {
        if (in_table(line, *candidate)) {
            return static_cast<std::size_t>(candidate - spans.begin());
        }
    }
    return std::nullopt;
}

void add_part(std::string& out, std::string_view part) {
    if (part.empty()) {
        return;
    }
    if (!out.empty()) {
        out += "\n\n";
    }
    out += part;
}

// A run of a block's lines outside any table: a heading or a paragraph, lines joined by a
// space.
std::string block_text(std::span<const ConversionLine* const> lines, float body_size) {
    std::string text;
    float smallest = std::numeric_limits<float>::infinity();
    for (const ConversionLine* line : lines) {
        const std::string_view trimmed = util::trim_unicode_whitespace(line->text);
        if (trimmed.empty()) {
            continue;
        }
        if (!text.empty()) {
            text += ' ';
        }
        text += trimmed;
        smallest = std::min(smallest, line->font_size);
    }
    if (text.empty()) {
        return text;
    }
    return conversion_rules::heading_prefix(smallest, body_size, lines.size()) + text;
}

struct PageResult {
    bool has_tables = false;
    bool has_columns = false;
    std::string markdown;
};

// The page's Markdown: the reader's blocks in its order as headings and paragraphs, and in
// place of the lines that fall inside a table, the table as the layout Markdown writes it,
// at the first of its lines. A table none of the reader's lines fell into follows the
// page's blocks.
PageResult convert_page(const ConversionPage& page, float body_size) {
    const std::vector<LayoutLine> lines = layout_lines_of_page(page.items);
    std::vector<PageTable> tables = find_page_tables(lines);
    std::erase_if(tables, [](const PageTable& table) { return !is_data_table(table.table); });
    std::vector<TableSpan> spans;
    for (const PageTable& table : tables) {
        spans.push_back(span_of(table, lines));
    }
    std::vector<bool> written(tables.size(), false);

    PageResult result;
    result.has_tables = !tables.empty();
    result.has_columns = conversion_rules::text_columns_in(lines);
    for (const auto& block : page.blocks) {
        std::vector<const ConversionLine*> run;
        const auto flush = [&] {
            add_part(result.markdown, block_text(run, body_size));
            run.clear();
        };
        for (const ConversionLine& line : block) {
            const std::optional<std::size_t> table = table_of(line, spans);
            if (!table) {
                run.push_back(&line);
                continue;
            }
            flush();
            const std::size_t index = *table;
            if (!written[index]) {
                written[index] = true;
                add_part(result.markdown, write_layout_table(tables[index].table));
            }
        }
        flush();
    }
    for (std::size_t index = 0; index < tables.size(); ++index) {
        if (!written[index]) {
            add_part(result.markdown, write_layout_table(tables[index].table));
        }
    }
    return result;
}

}  // namespace

PdfDetection classify_pdf_pages(std::span<const PageCoverage> pages) {
    PdfDetection detection;
    detection.page_count = static_cast<std::uint32_t>(
        std::min<std::size_t>(pages.size(), std::numeric_limits<std::uint32_t>::max()));
    std::size_t scans = 0;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        const PageCoverage& page = pages[index];
        if (page.text_characters < min_text_characters && page.image_share >= min_image_share) {
            detection.pages_needing_ocr.push_back(static_cast<std::uint32_t>(index + 1));
            scans += page.image_share >= scan_image_share ? 1 : 0;
        }
    }
    const std::size_t needing_ocr = detection.pages_needing_ocr.size();
    if (needing_ocr == 0) {
        detection.classification = "text_based";
    } else if (needing_ocr < pages.size()) {
        detection.classification = "mixed";
    } else {
        detection.classification = scans == needing_ocr ? "scanned" : "image_based";
    }
    return detection;
}

namespace conversion_rules {

// A page holds text in columns when two columns of prose stand side by side: a column is a
// group of at least three prose segments (layout segments of four words or more) whose left
// edges lie within 2.5 units of the group's first; two columns stand side by side when every
// segment of the left one ends before the right one's leftmost edge and the two share some
// height on the page. A table of short cells has no prose segments; a page of indented
// paragraphs has no left column that ends before the indented text begins.
bool has_text_columns(std::span<const PositionedTextItem> page_items) {
    return text_columns_in(layout_lines_of_page(page_items));
}

bool text_columns_in(std::span<const LayoutLine> lines) {
    struct Segment {
        float left;
        float right;
        float y;
    };
    std::vector<Segment> prose;
    for (const LayoutLine& line : lines) {
        for (const LineSegment& segment : line.segments) {
            if (count_words(segment.text) >= prose_words && std::isfinite(segment.left) &&
                std::isfinite(segment.right) && std::isfinite(line.y)) {
                prose.push_back({segment.left, segment.right, line.y});
            }
        }
    }
    std::sort(prose.begin(), prose.end(),
              [](const Segment& a, const Segment& b) { return a.left < b.left; });
    struct Column {
        float left;
        float right;
        float low;
        float high;
    };
    std::vector<Column> columns;
    std::size_t start = 0;
    while (start < prose.size()) {
        std::size_t end = start + 1;
        while (end < prose.size() && prose[end].left - prose[start].left <= column_edge_tolerance) {
            ++end;
        }
        if (end - start >= column_min_segments) {
            Column column{prose[start].left, prose[start].right, prose[start].y, prose[start].y};
            for (std::size_t index = start; index < end; ++index) {
                column.right = std::max(column.right, prose[index].right);
                column.low = std::min(column.low, prose[index].y);
                column.high = std::max(column.high, prose[index].y);
            }
            columns.push_back(column);
        }
        start = end;
    }
    for (std::size_t left = 0; left < columns.size(); ++left) {
        for (std::size_t right = left + 1; right < columns.size(); ++right) {
            const Column& a = columns[left];
            const Column& b = columns[right];
            if (a.right < b.left && std::max(a.low, b.low) <= std::min(a.high, b.high)) {
                return true;
            }
        }
    }
    return false;
}

// The font size (to the nearest half unit) that carries the most characters of the
// document's text; the smaller size on a tie; 0 without text.
float body_font_size(std::span<const ConversionPage> pages) {
    std::map<float, std::size_t> characters;
    for (const ConversionPage& page : pages) {
        for (const PositionedTextItem& item : page.items) {
            if (std::isfinite(item.font_size) && item.font_size > 0) {
                characters[std::round(item.font_size * 2) / 2] += util::count_chars(item.text);
            }
        }
    }
    float body = 0;
    std::size_t most = 0;
    for (const auto& [size, count] : characters) {
        if (count > most) {
            body = size;
            most = count;
        }
    }
    return body;
}

bool encoding_is_broken(std::size_t undecodable, std::size_t characters) {
    return undecodable > 0 && undecodable * encoding_share_divisor >= characters;
}

std::string heading_prefix(float size, float body_size, std::size_t line_count) {
    if (!(body_size > 0) || line_count > heading_max_lines) {
        return "";
    }
    if (size >= heading_1_ratio * body_size) {
        return "# ";
    }
    if (size >= heading_2_ratio * body_size) {
        return "## ";
    }
    if (size >= heading_3_ratio * body_size) {
        return "### ";
    }
    return "";
}

}  // namespace conversion_rules

// The full conversion. Besides the classification:
// - a page has tables when the layout Markdown's table rules find a table on it whose cells
//   average fewer than four words;
// - a page has columns as has_text_columns says;
// - the layout is complex when some page has text in columns or text that does not run
//   horizontally (which the layout Markdown leaves out);
// - the encoding has problems when at least one in fifty characters of the document's text
//   could not be decoded;
// - the Markdown is each page's (convert_page), pages in order, separated by a blank line;
//   none when no page gives any.
PdfConversion convert_pdf_pages(std::span<const ConversionPage> pages) {
    PdfConversion conversion;
    std::vector<PageCoverage> coverage;
    std::size_t characters = 0;
    std::size_t undecodable = 0;
    for (const ConversionPage& page : pages) {
        coverage.push_back(page.coverage);
        characters += page.coverage.text_characters;
        undecodable += page.undecodable_characters;
    }
    conversion.detection = classify_pdf_pages(coverage);
    conversion.has_encoding_issues = conversion_rules::encoding_is_broken(undecodable, characters);

    const float body_size = conversion_rules::body_font_size(pages);
    std::string markdown;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        const ConversionPage& page = pages[index];
        const auto number = static_cast<std::uint32_t>(index + 1);
        PageResult result = convert_page(page, body_size);
        if (result.has_tables) {
            conversion.pages_with_tables.push_back(number);
        }
        if (result.has_columns) {
            conversion.pages_with_columns.push_back(number);
            conversion.is_complex = true;
        }
        if (std::any_of(page.items.begin(), page.items.end(), is_rotated)) {
            conversion.is_complex = true;
        }
        add_part(markdown, result.markdown);
    }
    if (!markdown.empty()) {
        conversion.markdown = std::move(markdown);
    }
    return conversion;
}

}  // namespace zorvane::processing
