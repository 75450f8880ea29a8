/*
 * Turns a document's positioned text items into Markdown, one page after another.
 * render_layout_markdown drops unusable items, sorts the rest by page and hands each page's slice
 * to format_page_marker, which groups it into lines and passes them to render_layout_tables. That
 * function calls back into layout_page_paragraphs for the lines outside tables.
 * layout_lines_of_page applies the same filter and grouping for callers that want the lines
 * themselves.
 */
#include "src/processing/layout_markdown.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "src/processing/layout_geometry.h"
#include "src/processing/layout_markdown_parts.h"
#include "src/util/text.h"

namespace zorvane::processing {
namespace {

// The limit itself is excluded: 0.4 and -0.4 degrees are kept, 0.5 is dropped.
constexpr float rotation_limit_degrees = 0.5f;
constexpr float new_paragraph_step = 1.8f;  // times the lower line's font size

bool is_usable(const PositionedTextItem& item) {
    // A NaN rotation fails the comparison, so an item of unknown angle is dropped too.
    return std::fabs(item.rotation) < rotation_limit_degrees &&
           item.kind != PositionedTextKind::image_placeholder &&
           !util::trim_unicode_whitespace(item.text).empty();
}

std::string paragraph_line_text(const LayoutLine& line) {
    std::string text;
    for (const LineSegment& segment : line.segments) {
        if (&segment != &line.segments.front()) {
            text += "   ";
        }
        // Pipes are escaped outside tables too, so a paragraph line cannot be taken for a table
        // row.
        text += escape_table_cell(segment.text);
    }
    return text;
}

}  // namespace

std::string layout_page_paragraphs(std::span<const LayoutLine> lines) {
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0) {
            const LayoutLine& previous = lines[index - 1];
            const LayoutLine& line = lines[index];
            // y grows upwards, so a lower line gives a positive step. With font size 12 the limit
            // is 21.6: from y 700 to 676 the step of 24 starts a paragraph, while to 680 the step
            // of 20 gives a hard line break. A NaN step also gives the line break.
            const float step = previous.y - line.y;
            text += step > new_paragraph_step * line.font_size ? "\n\n" : "  \n";
        }
        text += paragraph_line_text(lines[index]);
    }
    return text;
}

// Page numbers are not looked at, so the items must all belong to one page. The lines own their
// text and outlive the items.
std::vector<LayoutLine> layout_lines_of_page(std::span<const PositionedTextItem> items) {
    std::vector<const PositionedTextItem*> usable;
    usable.reserve(items.size());
    for (const PositionedTextItem& item : items) {
        if (is_usable(item)) {
            usable.push_back(&item);
        }
    }
    return group_layout_lines(usable);
}

// Does not filter: the caller passes usable items of a single page.
std::string format_page_marker(PageItems items, std::uint32_t page) {
    char digits[16];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, page);
    (void)error;  // ten digits always fit
    std::string text = "<!-- Page ";
    text.append(digits, end);
    text += " -->\n\n";
    const std::vector<LayoutLine> lines = group_layout_lines(items);
    text += render_layout_tables(lines);
    return text;
}

std::string render_layout_markdown(std::span<const PositionedTextItem> items) {
    std::vector<const PositionedTextItem*> usable;
    usable.reserve(items.size());
    for (const PositionedTextItem& item : items) {
        if (is_usable(item)) {
            usable.push_back(&item);
        }
    }
    // Pages in ascending number, each page's items kept in the reader's order.
    stable_sort_by_key(usable, [](const PositionedTextItem* item) { return item->page; });

    std::string markdown;
    std::size_t start = 0;
    while (start < usable.size()) {
        // Relies on the sort above: each page is one unbroken run and gets one marker. A page
        // without usable items gets none.
        std::size_t end = start + 1;
        while (end < usable.size() && usable[end]->page == usable[start]->page) {
            ++end;
        }
        if (!markdown.empty()) {
            markdown += "\n\n";
        }
        markdown += format_page_marker(PageItems(usable).subspan(start, end - start),
                                       usable[start]->page);
        start = end;
    }
    return markdown;
}

}  // namespace zorvane::processing
