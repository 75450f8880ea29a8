// Lines of a page from its loose text items: items within 2.0 units of a line's first item
// (vertically) share the line; inside a line, items closer than 0.35 of their font size
// share a segment, with a space between them from 0.1 of the font size on.
#include <algorithm>
#include <cmath>
#include <vector>

#include "src/processing/layout_geometry.h"
#include "src/processing/layout_markdown_parts.h"
#include "src/util/text.h"

namespace zorvane::processing {
namespace {

constexpr float line_grouping_distance = 2.0f;
constexpr float new_segment_gap = 0.35f;    // times the item's font size
constexpr float space_in_segment_gap = 0.1f;  // times the item's font size

}  // namespace

std::optional<LayoutLine> assemble_layout_line(PageItems group) {
    if (group.empty()) {
        return std::nullopt;
    }
    LayoutLine line;
    line.y = group.front()->y;
    for (const PositionedTextItem* item : group) {
        line.font_size = max_skipping_nan(line.font_size, item->font_size);
    }

    std::vector<const PositionedTextItem*> by_x(group.begin(), group.end());
    stable_sort_by_key(by_x, [](const PositionedTextItem* item) { return float_order_key(item->x); });
    for (const PositionedTextItem* item : by_x) {
        const std::string_view text = util::trim_unicode_whitespace(item->text);
        if (text.empty()) {
            continue;
        }
        const float item_right = item->x + item->width;
        if (!line.segments.empty()) {
            LineSegment& segment = line.segments.back();
            const float gap = item->x - segment.right;
            const float size = item->font_size;
            if (gap < new_segment_gap * size) {
                if (gap >= space_in_segment_gap * size) {
                    segment.text += ' ';
                }
                segment.text += text;
                segment.right = max_skipping_nan(segment.right, item_right);
                continue;
            }
        }
        line.segments.push_back({std::string(text), item->x, item_right});
    }
    if (line.segments.empty()) {
        return std::nullopt;
    }
    return line;
}

std::vector<LayoutLine> group_layout_lines(PageItems items) {
    std::vector<const PositionedTextItem*> order(items.begin(), items.end());
    // Top to bottom, then left to right, under the total order so NaN cannot break the sort.
    stable_sort_by_key(order, [](const PositionedTextItem* item) {
        const std::uint64_t descending_y = ~float_order_key(item->y);
        return descending_y << 32 | float_order_key(item->x);
    });

    std::vector<LayoutLine> lines;
    std::size_t start = 0;
    while (start < order.size()) {
        // Grouping is always against the group's first item, so a slanted run of items
        // cannot pull a whole column into one line.
        const float first_y = order[start]->y;
        std::size_t end = start + 1;
        while (end < order.size() &&
               std::fabs(order[end]->y - first_y) <= line_grouping_distance) {
            ++end;
        }
        if (auto line = assemble_layout_line(PageItems(order).subspan(start, end - start))) {
            lines.push_back(std::move(*line));
        }
        start = end;
    }
    return lines;
}

}  // namespace zorvane::processing
