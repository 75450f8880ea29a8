/*
 * Checks the conversion of positioned text items to Markdown at two levels: whole pages go through
 * the renderer, while hand-built segments, lines, columns and tables go straight to the single
 * layout steps. Small builders supply the input, and many cases sit just on either side of a
 * limit, so that a change from "less than" to "at most" shows up. Larger y values lie higher on
 * the page, so rows are built downwards by subtracting from y. Two seeded random tests compare a
 * result with a second computation of the same answer, and a last one renders odd float values
 * twice. The tests share only constants and can run in any order.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "src/processing/layout_markdown.h"
#include "src/processing/layout_markdown_parts.h"

namespace zorvane::processing {
namespace {

// Serves only as input. NaN compares unequal to itself, so it could not be used as an expected
// value with EXPECT_EQ.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The braces fill PositionedTextItem by position, so the values must stay in the order of its
// members. Tests that need another kind or rotation set it on the returned item.
PositionedTextItem item(std::string text, float x, float y, float width, float size = 10.0f,
                        std::uint32_t page = 1) {
    return {std::move(text), PositionedTextKind::text, x, y, width, 0.0f, size, page};
}

// One line of a table-like page: segments as (text, x) with width 40 and font size 10.
struct Cell {
    std::string text;
    float x;
    float width = 40.0f;
};

// Puts one item per cell at the same y, with the default font size 10 on page 1. Cells stay
// separate segments only if the gap between them is at least 3.5, which is 0.35 of that size.
void add_row(std::vector<PositionedTextItem>& items, float y, const std::vector<Cell>& cells) {
    for (const Cell& cell : cells) {
        items.push_back(item(cell.text, cell.x, y, cell.width));
    }
}

std::string page_one(const std::string& body) { return "<!-- Page 1 -->\n\n" + body; }

// The default text "s" is for tests in which only the edges count. Where a column is chosen the
// text matters too, because amounts are measured by their right edge and words by their left.
LineSegment segment(float left, float right, std::string text = "s") {
    return {std::move(text), left, right};
}

// Skips the grouping of items into lines, so a test can hand over segments that are unsorted,
// overlapping or not finite.
LayoutLine line_of(std::vector<LineSegment> segments, float y = 700.0f, float size = 10.0f) {
    return {std::move(segments), y, size};
}

// ---------------------------------------------------------------- document

TEST(LayoutMarkdownDocument, GivesTheEmptyTextWithoutUsableItems) {
    auto placeholder = item("[image]", 10, 700, 40);
    placeholder.kind = PositionedTextKind::image_placeholder;
    auto rotated = item("Sideways", 10, 700, 40);
    rotated.rotation = 90;
    // A comparison with NaN is false, so an item is kept only if its angle is shown to be small. A
    // test for "too large" would let this item through.
    auto unknown_angle = item("Tilted", 10, 700, 40);
    unknown_angle.rotation = nan;
    const std::vector<std::vector<PositionedTextItem>> cases = {
        {},
        {placeholder},
        {rotated},
        {unknown_angle},
        {item(" \t\n\u00A0\u2003", 10, 700, 40), item("", 60, 700, 0)},
    };
    for (const auto& items : cases) {
        // Without usable items even the page comment is left out, so the result is empty rather
        // than a heading with nothing below it.
        EXPECT_EQ(render_layout_markdown(items), "");
    }
}

TEST(LayoutMarkdownDocument, KeepsItemsByRotationKindAndTrimmedText) {
    struct Case {
        float rotation;
        PositionedTextKind kind;
        std::string text;
        std::string expected;
    };
    // The rotation limit is exclusive on both sides: 0.49 is kept and 0.5 is dropped. 0.5 is exact
    // in binary, so the case really lies on the limit. Infinity is dropped as well.
    const Case cases[] = {
        {0.0f, PositionedTextKind::text, "Hello", page_one("Hello")},
        {0.49f, PositionedTextKind::text, "Hello", page_one("Hello")},
        {-0.49f, PositionedTextKind::text, "Hello", page_one("Hello")},
        {0.5f, PositionedTextKind::text, "Hello", ""},
        {-0.5f, PositionedTextKind::text, "Hello", ""},
        {inf, PositionedTextKind::text, "Hello", ""},
        {0.0f, PositionedTextKind::other, "Hello", page_one("Hello")},
        {0.0f, PositionedTextKind::image_placeholder, "Hello", ""},
        {0.0f, PositionedTextKind::text, "\u2003 Hello \n", page_one("Hello")},
        // Text is data: markup passes through untouched, only "|" is escaped.
        {0.0f, PositionedTextKind::text, "<b>*x*</b> | `y`", page_one("<b>*x*</b> \\| `y`")},
    };
    for (const Case& c : cases) {
        auto single = item(c.text, 10, 700, 40);
        single.rotation = c.rotation;
        single.kind = c.kind;
        EXPECT_EQ(render_layout_markdown(std::vector{single}), c.expected) << c.rotation;
    }
}

TEST(LayoutMarkdownDocument, WritesPagesThatHaveItemsInAscendingOrderOnly) {
    // The only item on page 2 is rotated and therefore dropped. The page then gets no heading, and
    // page 3 keeps its number instead of moving up.
    auto rotated_on_two = item("Sideways", 10, 700, 40, 10, 2);
    rotated_on_two.rotation = 90;
    const std::vector<PositionedTextItem> items = {
        item("Three", 10, 700, 40, 10, 3),
        rotated_on_two,
        item("One", 10, 700, 40, 10, 1),
        item("Three again", 10, 600, 40, 10, 3),
    };
    EXPECT_EQ(render_layout_markdown(items),
              "<!-- Page 1 -->\n\nOne\n\n<!-- Page 3 -->\n\nThree\n\nThree again");

    // This is the largest 32-bit page number. A 32-bit loop running while page <= last would wrap
    // to 0 and never end, and counting up from 1 would take billions of steps for a single item.
    const std::vector<PositionedTextItem> last_page = {item("Z", 0, 0, 5, 10, 4294967295u)};
    EXPECT_EQ(render_layout_markdown(last_page), "<!-- Page 4294967295 -->\n\nZ");
}

// ---------------------------------------------------------------- lines

TEST(LayoutMarkdownLines, GapBetweenItemsJoinsSpacesOrSplitsSegments) {
    struct Case {
        float gap;
        float second_size;
        std::string expected;
    };
    // The first item spans [100, 120], so the second starts exactly the given gap after its right
    // edge. With font size 10 the limits are 1.0 and 3.5. With size 20 they become 2 and 7, so the
    // same gap of 3.5 gives one space instead of a new segment.
    const Case cases[] = {
        {-5.0f, 10, "INV0042"},     // overlapping items join directly
        {0.5f, 10, "INV0042"},      // an invoice number split in two comes out whole
        {0.99f, 10, "INV0042"},
        {1.0f, 10, "INV 0042"},     // 0.1 of the font size
        {2.0f, 10, "INV 0042"},
        {3.49f, 10, "INV 0042"},
        {3.5f, 10, "INV   0042"},   // 0.35 of the font size: a segment of its own
        {10.0f, 10, "INV   0042"},
        {3.5f, 20, "INV 0042"},     // the joining item's own font size counts
    };
    for (const Case& c : cases) {
        const std::vector<PositionedTextItem> items = {
            item("INV", 100, 700, 20), item("0042", 120 + c.gap, 700, 20, c.second_size)};
        EXPECT_EQ(render_layout_markdown(items), page_one(c.expected)) << c.gap;
    }
}

TEST(LayoutMarkdownLines, ItemsJoinALineByTheirDistanceToItsFirstItem) {
    struct Case {
        std::vector<PositionedTextItem> items;
        std::string expected;
    };
    // At font size 10 an item may lie up to 2 units from the line's first item: 700 - 698 = 2
    // still joins, 697.99 does not. Two spaces before a newline are Markdown's hard line break,
    // which keeps the two lines in one paragraph.
    const Case cases[] = {
        {{item("A", 100, 700, 10), item("B", 300, 698, 10)}, "A   B"},
        {{item("A", 100, 700, 10), item("B", 300, 697.99f, 10)}, "A  \nB"},
        // 1.5 below the second item but 3.5 below the first: a new line.
        {{item("A", 100, 700, 10), item("B", 300, 698, 10), item("C", 500, 696.5f, 10)},
         "A   B  \nC"},
        // Read left to right whatever the reader's order.
        {{item("World", 200, 700, 30), item("Hello", 100, 700, 30)}, "Hello   World"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render_layout_markdown(c.items), page_one(c.expected)) << c.expected;
    }
}

TEST(LayoutMarkdownLines, LineTakesTheHighestItemsYAndTheLargestFontSize) {
    // The line's y is its highest item's (701.5): the next line lies 18.2 below it, more
    // than 1.8 x 10, so a new paragraph starts. From the lower item (700) it would not.
    const std::vector<PositionedTextItem> highest = {
        item("B", 100, 700, 10), item("A", 300, 701.5f, 10), item("C", 100, 683.3f, 10)};
    // The step from 701.5 to 683.3 is 18.2, above the limit of 18. Measured from 700 it would be
    // 16.7, and the expected blank line would be a line break.
    EXPECT_EQ(render_layout_markdown(highest), page_one("B   A\n\nC"));

    // The lower line's font size is its largest item's (10, not 5): 18 apart stays together.
    const std::vector<PositionedTextItem> largest = {
        item("A", 100, 700, 10), item("B", 100, 682, 10, 5), item("C", 300, 682, 10, 10)};
    // The step is exactly 18 and the limit for size 10 is 1.8 x 10 = 18, which is not exceeded.
    // With size 5 the limit would be 9 and C would land in a new paragraph.
    EXPECT_EQ(render_layout_markdown(largest), page_one("A  \nB   C"));

    // A wide item keeps the segment's right edge although a narrow one follows inside it.
    const std::vector<PositionedTextItem> wide = {
        item("Wide", 100, 700, 100), item("x", 102, 700, 2), item("Next", 203, 700, 20)};
    // "Wide" ends at 200 and "x" at 104. Measured from 200, "Next" at 203 is 3 units away and gets
    // one space; measured from 104 the gap would be 99 and make a new segment. "x" starts before
    // 200, so it joins without a space.
    EXPECT_EQ(render_layout_markdown(wide), page_one("Widex Next"));
}

// ---------------------------------------------------------------- paragraphs

TEST(LayoutMarkdownParagraphs, StepsAboveOnePointEightFontSizesStartParagraphs) {
    struct Case {
        float step;
        std::string expected;
    };
    // The limit at font size 10 is 18 and it is strict: a step of exactly 18 stays in the
    // paragraph, 18.5 leaves it.
    const Case cases[] = {
        {18.0f, "A  \nB"},
        {18.5f, "A\n\nB"},
        {-30.0f, "A  \nB"},  // cannot happen after sorting; a line lower than the next is joined
    };
    for (const Case& c : cases) {
        // The lines go straight to the paragraph step, without sorting. That is how the step of
        // -30 can put the second line at 730, above the first. The result also carries no page
        // comment.
        const std::vector<LayoutLine> lines = {line_of({segment(0, 5, "A")}, 700),
                                               line_of({segment(0, 5, "B")}, 700 - c.step)};
        EXPECT_EQ(layout_page_paragraphs(lines), c.expected) << c.step;
    }
}

TEST(LayoutMarkdownParagraphs, EscapesBarsAndJoinsSegmentsWithThreeSpaces) {
    const std::vector<PositionedTextItem> items = {item("a|b", 100, 700, 20),
                                                   item("c | d", 300, 700, 20)};
    EXPECT_EQ(render_layout_markdown(items), page_one("a\\|b   c \\| d"));
    EXPECT_EQ(escape_table_cell("|x||"), "\\|x\\|\\|");
    // Only bars are changed. A backslash that is already in the text is not doubled.
    EXPECT_EQ(escape_table_cell("no bars \\ here"), "no bars \\ here");
}

// ---------------------------------------------------------------- tables

std::vector<Cell> row_cells(const std::string& suffix) {
    // With the default width of 40 the segments span [50, 90], [200, 240] and [350, 390]. The
    // offsets in the table tests below are chosen against these edges.
    return {{"A" + suffix, 50}, {"B" + suffix, 200}, {"C" + suffix, 350}};
}

// The rows are 14 apart, within the limit of 20 for font size 10. With the default top the last
// row lies at 672, and the tests that add lines below the table measure their distance from there.
std::vector<PositionedTextItem> three_by_three(float top = 700.0f) {
    std::vector<PositionedTextItem> items;
    add_row(items, top, row_cells("1"));
    add_row(items, top - 14, row_cells("2"));
    add_row(items, top - 28, row_cells("3"));
    return items;
}

const std::string three_by_three_table =
    "| A1 | B1 | C1 |\n|---|---|---|\n| A2 | B2 | C2 |\n| A3 | B3 | C3 |";

TEST(LayoutMarkdownTables, ThreeAlignedRowsOfThreeSegmentsMakeATable) {
    EXPECT_EQ(render_layout_markdown(three_by_three()), page_one(three_by_three_table));

    // Edges that agree within 2.5 on one side are enough; rows 20 apart are still close.
    std::vector<PositionedTextItem> ragged;
    // A2 starts at 52.5, exactly 2.5 from A1. B2 spans [190, 240] and C2 spans [345, 390], so
    // their left edges are 10 and 5 off while their right edges agree with the first row.
    add_row(ragged, 700, {{"A1", 50}, {"B1", 200}, {"C1", 350}});
    add_row(ragged, 680, {{"A2", 52.5f, 30}, {"B2", 190, 50}, {"C2", 345, 45}});
    add_row(ragged, 660, {{"A3", 47.5f, 42.5f}, {"B3", 202.5f}, {"C3", 350}});
    EXPECT_EQ(render_layout_markdown(ragged), page_one(three_by_three_table));
}

TEST(LayoutMarkdownTables, RowsTooFarApartOrOfTwoSegmentsStayParagraphs) {
    std::vector<PositionedTextItem> two_wide;
    add_row(two_wide, 700, {{"A1", 50}, {"B1", 200}});
    add_row(two_wide, 686, {{"A2", 50}, {"B2", 200}});
    // The rows line up and are only 14 apart, so it is the missing third segment that keeps them
    // from being a table.
    EXPECT_EQ(render_layout_markdown(two_wide), page_one("A1   B1  \nA2   B2"));

    std::vector<PositionedTextItem> far_apart;
    add_row(far_apart, 700, row_cells("1"));
    // 700 - 679.9 = 20.1 is just over the limit of 20 between table rows. It also exceeds 18, so
    // the two lines become separate paragraphs.
    add_row(far_apart, 679.9f, row_cells("2"));  // 20.1 apart at font size 10
    EXPECT_EQ(render_layout_markdown(far_apart), page_one("A1   B1   C1\n\nA2   B2   C2"));
}

TEST(LayoutMarkdownTables, CloseTwoSegmentLineAboveTheRunBecomesItsHeader) {
    std::vector<PositionedTextItem> items;
    // Neither edge of either header segment lines up with the rows (5 units off), so the
    // header cannot start the run; it still fits the second and third columns.
    add_row(items, 714, {{"Description", 195, 50}, {"Amount", 345, 50}});
    // The top row lies at 700, which puts the header at 714 only 14 above it. Its segments start
    // at 195 and 345, nearest to the columns at 200 and 350, so the first header cell stays empty.
    const auto rows = three_by_three();
    items.insert(items.end(), rows.begin(), rows.end());
    EXPECT_EQ(render_layout_markdown(items),
              page_one("|  | Description | Amount |\n|---|---|---|\n"
                       "| A1 | B1 | C1 |\n| A2 | B2 | C2 |\n| A3 | B3 | C3 |"));

    // Too far above: it stays a paragraph before the table.
    std::vector<PositionedTextItem> far;
    // 725 is 25 above the first row, more than the 20 allowed between table rows and also more
    // than the 18 that keeps lines in one paragraph.
    add_row(far, 725, {{"Description", 195, 50}, {"Amount", 345, 50}});
    far.insert(far.end(), rows.begin(), rows.end());
    EXPECT_EQ(render_layout_markdown(far),
              page_one("Description   Amount\n\n" + three_by_three_table));
}

TEST(LayoutMarkdownTables, WrappedCellTextStaysInsideTheTable) {
    std::vector<PositionedTextItem> items;
    add_row(items, 700, row_cells("1"));
    add_row(items, 686, {{"A2", 50}, {"Long text", 200}, {"C2", 350}});
    // The wrapped text is 10 below its row and 12 above the next one, and it lies in the second
    // column. A single segment cannot align with a row, so the line stays in the table by its
    // position in the columns.
    add_row(items, 676, {{"wraps here", 200}});
    add_row(items, 664, row_cells("3"));
    EXPECT_EQ(render_layout_markdown(items),
              page_one("| A1 | B1 | C1 |\n|---|---|---|\n| A2 | Long text | C2 |\n"
                       "|  | wraps here |  |\n| A3 | B3 | C3 |"));

    // A single-segment line just below the run that fits no column joins the table as a new
    // column: it is close, the columns place it, and no table follows it.
    std::vector<PositionedTextItem> last;
    add_row(last, 700, row_cells("1"));
    add_row(last, 686, row_cells("2"));
    add_row(last, 672, row_cells("3"));
    add_row(last, 662, {{"a note far right", 500, 80}});
    // The new column is found only at the last line, yet it appears in the header, the separator
    // and the earlier rows as well. Rows therefore have to be written against the final set of
    // columns.
    EXPECT_EQ(render_layout_markdown(last),
              page_one("| A1 | B1 | C1 |  |\n|---|---|---|---|\n| A2 | B2 | C2 |  |\n"
                       "| A3 | B3 | C3 |  |\n|  |  |  | a note far right |"));
}

TEST(LayoutMarkdownTables, BarInACellIsEscaped) {
    std::vector<PositionedTextItem> items;
    add_row(items, 700, row_cells("1"));
    // An unescaped bar would end the cell, giving this row four cells under a header of three.
    add_row(items, 686, {{"A|2", 50}, {"B2", 200}, {"C2", 350}});
    add_row(items, 672, row_cells("3"));
    EXPECT_EQ(render_layout_markdown(items),
              page_one("| A1 | B1 | C1 |\n|---|---|---|\n| A\\|2 | B2 | C2 |\n| A3 | B3 | C3 |"));
}

TEST(LayoutMarkdownTables, SegmentInAColumnGapEndsTheTable) {
    std::vector<PositionedTextItem> items = three_by_three();
    // The line is 14 below the last row, so distance does not end the table. What does is "gap" at
    // [120, 150], between the first column ending at 90 and the second starting at 200, even
    // though C4 fits its column.
    add_row(items, 658, {{"gap", 120, 30}, {"C4", 350}});
    add_row(items, 644, row_cells("5"));
    // The lines after the table are judged afresh: two rows, the widest of three segments
    // only in one of them, so no table.
    EXPECT_EQ(render_layout_markdown(items),
              page_one(three_by_three_table + "\n\ngap   C4  \nA5   B5   C5"));
}

TEST(LayoutMarkdownTables, ParagraphsBeforeAndAfterATableAreSeparateBlocksInPageOrder) {
    std::vector<PositionedTextItem> items = {item("Opening words", 50, 760, 60),
                                             item("second line", 50, 748, 60)};
    const auto rows = three_by_three();
    items.insert(items.end(), rows.begin(), rows.end());
    // The closing line is 72 below the last row and the opening lines end 48 above the first one.
    // Both are too far away to be taken as a table row or a header.
    items.push_back(item("Closing words", 50, 600, 60));
    EXPECT_EQ(render_layout_markdown(items),
              page_one("Opening words  \nsecond line\n\n" + three_by_three_table +
                       "\n\nClosing words"));
}

TEST(LayoutMarkdownTables, ExtensionTakesFittingLinesUnlessTheyStartOrHeadTheNextTable) {
    // Rows whose segments sit 10 units inside the first table's columns: they fit those
    // columns but do not line up with its rows.
    const std::vector<Cell> inner_upper = {{"W", 60, 20}, {"X", 210, 20}, {"Y", 360, 20}};
    const std::vector<Cell> inner_lower = {{"w", 60, 20}, {"x", 210, 20}, {"y", 360, 20}};
    struct Case {
        const char* name;
        std::vector<std::pair<float, std::vector<Cell>>> lines_below;
        // This is appended directly to the first table's text: a single newline at its start
        // continues that table, while a blank line begins a new block.
        std::string after_first_table;
    };
    // In the third case Name at [65, 85] and Amount at [365, 385] also fit the first table's
    // columns. They are 5 off the rows below, so they cannot start that run but can head it.
    // Without the look ahead, the first table would take the header away from the second.
    const Case cases[] = {
        {"a lone fitting row joins",
         {{658, inner_upper}},
         "\n| W | X | Y |"},
        {"a row that starts a table of its own stops the extension",
         {{658, inner_upper}, {644, inner_lower}},
         "\n\n| W | X | Y |\n|---|---|---|\n| w | x | y |"},
        {"a row that heads the table just below stops the extension",
         {{658, {{"Name", 65, 20}, {"Amount", 365, 20}}}, {644, inner_upper}, {630, inner_lower}},
         "\n\n| Name |  | Amount |\n|---|---|---|\n| W | X | Y |\n| w | x | y |"},
    };
    for (const Case& c : cases) {
        std::vector<PositionedTextItem> items = three_by_three();
        for (const auto& [y, cells] : c.lines_below) {
            add_row(items, y, cells);
        }
        EXPECT_EQ(render_layout_markdown(items), page_one(three_by_three_table + c.after_first_table))
            << c.name;
    }
}

TEST(LayoutMarkdownTables, ColumnEmptyInEveryRowIsLeftOut) {
    LayoutTable table;
    // No segment touches [120, 150], and both segments of each row start exactly at the left edge
    // of another column. The middle column therefore stays empty in both rows and must vanish from
    // the separator line too.
    table.columns = {{50, 90}, {120, 150}, {200, 240}};
    table.rows = {line_of({segment(50, 90, "a"), segment(200, 240, "b")}),
                  line_of({segment(50, 90, "c"), segment(200, 240, "d")}, 686)};
    EXPECT_EQ(write_layout_table(table), "| a | b |\n|---|---|\n| c | d |");

    // Through the whole converter: a segment starting at minus infinity makes a column that
    // no segment can fill.
    std::vector<PositionedTextItem> items = three_by_three();
    // Minus infinity minus minus infinity is NaN, and NaN is not less than any distance, so
    // "ghost" does not win the column made from its own edge. It ends up in the next column,
    // joined with A1 by a space.
    items.push_back(item("ghost", -inf, 700, 40));
    EXPECT_EQ(render_layout_markdown(items),
              page_one("| ghost A1 | B1 | C1 |\n|---|---|---|\n| A2 | B2 | C2 |\n| A3 | B3 | C3 |"));
}

// ---------------------------------------------------------------- cells

TEST(LayoutMarkdownCells, AmountsAlignByTheirRightEdgeAndWordsByTheirLeftEdge) {
    // The right edge counts only if the text is a number of ASCII digits, with signs, commas,
    // points or parentheses, optionally followed by one code of three capital letters. Punctuation
    // without a digit, a space inside the number, a second code and digits of another script fall
    // back to the left edge.
    const TableColumn column{100, 200};
    struct Case {
        std::string text;
        float expected;
    };
    // The segment [110, 195]: 5 from the right edge, 10 from the left edge.
    const Case cases[] = {
        {"1,234.50", 5},        {"1,234.50 INR", 5},   {"(1,234.50) USD", 5},
        {"-12.5", 5},           {"+1", 5},             {"12  INR", 5},
        {"1,234.50 inr", 10},   {"1,234.50 INRS", 10}, {"1,234.50 IN", 10},
        {"12 INR INR", 10},     {"INR", 10},           {"Total", 10},
        {",.-()", 10},          {"1 234.50", 10},      {"\u0967\u0968", 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(column_distance(segment(110, 195, c.text), column), c.expected) << c.text;
    }
}

TEST(LayoutMarkdownCells, PadPutsEachSegmentInItsNearestColumn) {
    // The segment [120, 218] touches the first two columns. As an amount it is 218 against 220, 2
    // from the second column's right edge. As a word it is 20 from the left edge at 100 and 40
    // from the one at 160, so it goes into the first.
    const std::vector<TableColumn> columns = {{100, 150}, {160, 220}, {300, 340}};
    struct Case {
        std::vector<LineSegment> segments;
        std::vector<std::string> expected;
    };
    // "x" at 226 is 66 from the left edge at 160 and 74 from the one at 300, so it goes left. "t"
    // at 230 is exactly 70 from both, and a strict comparison from left to right keeps the first.
    // "b" at 125 is 25 from 100 and 35 from 160, so it shares a cell with "a".
    const Case cases[] = {
        // Overlapping the first two columns: an amount goes right, a word goes left.
        {{segment(120, 218, "1,234.50 INR")}, {"", "1,234.50 INR", ""}},
        {{segment(120, 218, "Transfer")}, {"Transfer", "", ""}},
        // Overlapping none: the column whose left edge is nearest.
        {{segment(226, 230, "x")}, {"", "x", ""}},
        {{segment(275, 290, "y")}, {"", "", "y"}},
        // A tie goes to the leftmost column.
        {{segment(230, 240, "t")}, {"", "t", ""}},
        // Two segments in one column are joined with a space.
        {{segment(100, 120, "a"), segment(125, 150, "b"), segment(300, 340, "c")},
         {"a b", "", "c"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pad_table_row(line_of(c.segments), columns), c.expected)
            << c.segments.front().text;
    }
    // The second argument lists the cells to write. Index 3 is not in it, so "skip" disappears,
    // while index 1 is listed and its empty text still gets a cell.
    EXPECT_EQ(join_table_row_cells(std::vector<std::string>{"a", "", "c|d", "skip"},
                                   std::vector<std::size_t>{0, 1, 2}),
              "| a |  | c\\|d |");
}

TEST(LayoutMarkdownCells, AssignCellsPlacesSegmentsOrRefusesTheLine) {
    using Kind = CellPlacement::Kind;
    const std::vector<TableColumn> columns = {{50, 90}, {200, 240}, {350, 390}};
    // Lies 5 units inside the third column on both sides, so where it accompanies another segment,
    // that segment alone decides whether the line is refused.
    const LineSegment other = segment(355, 385);
    struct Case {
        const char* name;
        std::vector<LineSegment> segments;
        std::optional<std::vector<CellPlacement>> expected;
    };
    // A segment may stick out of its column by less than 1.5: starting at 91.4 it still belongs to
    // [50, 90], at 91.5 it lies in the gap and the whole line is refused. The same 1.5 past the
    // outer columns gives "outside" instead. The index is 0 for outside segments on either side,
    // so it does not tell which side they are on.
    const Case cases[] = {
        {"inside", {segment(55, 85), other}, std::vector<CellPlacement>{{Kind::single, 0}, {Kind::single, 2}}},
        {"within tolerance", {segment(91.4f, 100), other},
         std::vector<CellPlacement>{{Kind::single, 0}, {Kind::single, 2}}},
        {"just past tolerance", {segment(91.5f, 100), other}, std::nullopt},
        {"in a gap", {segment(120, 150), other}, std::nullopt},
        {"two columns", {segment(60, 220), other},
         std::vector<CellPlacement>{{Kind::spanning, 0}, {Kind::single, 2}}},
        {"three columns among others", {segment(60, 360), segment(400, 420)},
         std::vector<CellPlacement>{{Kind::spanning, 0}, {Kind::outside, 0}}},
        {"three columns alone", {segment(60, 360)}, std::nullopt},
        {"two columns alone", {segment(60, 220)}, std::vector<CellPlacement>{{Kind::spanning, 0}}},
        {"right of the last", {segment(391.5f, 420)}, std::vector<CellPlacement>{{Kind::outside, 0}}},
        {"left of the first", {segment(10, 48.5f)}, std::vector<CellPlacement>{{Kind::outside, 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(assign_cells(line_of(c.segments), columns), c.expected) << c.name;
    }
    // Without columns there is nothing to measure against, so the line is refused rather than
    // placed outside.
    EXPECT_EQ(assign_cells(line_of({segment(0, 10)}), {}), std::nullopt);
}

TEST(LayoutMarkdownCells, AddTableRowWidensColumnsAddsOutsideOnesAndKeepsThemInOrder) {
    using Kind = CellPlacement::Kind;
    LayoutTable table;
    table.columns = {{50, 90}, {200, 240}};
    const LayoutLine row = line_of({segment(10, 30), segment(45, 95), segment(100, 260), segment(300, 320)});
    // The placements refer to the columns as they were before this row. Index 0 means [50, 90],
    // although the outside segment [10, 30] comes first in the row and ends up in front of it.
    // Adding that column before the index is used would widen the wrong one.
    add_table_row(table, row,
                  std::vector<CellPlacement>{{Kind::outside, 0}, {Kind::single, 0},
                                             {Kind::spanning, 0}, {Kind::outside, 0}});
    // Has to stop the test on failure, because the checks below index the columns up to 3.
    ASSERT_EQ(table.columns.size(), 4u);
    EXPECT_EQ(table.columns[0].left, 10);
    EXPECT_EQ(table.columns[1].left, 45);
    EXPECT_EQ(table.columns[1].right, 95);
    // The spanning segment [100, 260] reaches past [200, 240] on both sides but must not widen it.
    // Otherwise one long text would stretch the column and swallow the gap beside it.
    EXPECT_EQ(table.columns[2].left, 200);
    EXPECT_EQ(table.columns[2].right, 240);
    EXPECT_EQ(table.columns[3].left, 300);
    ASSERT_EQ(table.rows.size(), 1u);

    // A refused row is still added and leaves the columns as they were.
    add_table_row(table, line_of({segment(120, 150)}), std::nullopt);
    EXPECT_EQ(table.columns.size(), 4u);
    EXPECT_EQ(table.rows.size(), 2u);
}

// ---------------------------------------------------------------- alignment

TEST(LayoutMarkdownAlignment, RowsAlignWhenEnoughEdgesAgree) {
    // The shift moves both edges by the same amount, so a segment pushed out of tolerance on the
    // left cannot still match on the right.
    auto line_at = [](std::vector<float> lefts, float shift = 0) {
        std::vector<LineSegment> segments;
        for (const float left : lefts) {
            segments.push_back(segment(left + shift, left + 40 + shift));
        }
        return line_of(segments);
    };
    struct Case {
        const char* name;
        LayoutLine a;
        LayoutLine b;
        bool expected;
    };
    // Infinite edges fail because infinity minus infinity is NaN, which is not within any
    // tolerance. In the case of one b for two a, [0, 40] and [1, 41] both fit the same segment of
    // b, but it counts once: one match where two are needed.
    const Case cases[] = {
        {"left edges 2.5 apart", line_at({0, 100}), line_at({0, 100}, 2.5f), true},
        {"left edges 2.51 apart", line_at({0, 100}), line_at({0, 100}, 2.51f), false},
        {"right edge agrees", line_of({segment(0, 40), segment(100, 140)}),
         line_of({segment(-20, 40), segment(90, 141)}), true},
        {"one segment never aligns", line_at({0}), line_at({0}), false},
        // 0.6 x 5 = 3 matches needed.
        {"three of five", line_at({0, 100, 200, 300, 400}), line_at({0, 100, 200, 333, 444}), true},
        {"two of five", line_at({0, 100, 200, 300, 400}), line_at({0, 100, 222, 333, 444}), false},
        // 0.6 x 4 = 2.4, taken as 2.
        {"two of four", line_at({0, 100, 200, 300}), line_at({0, 100, 222, 333}), true},
        // 0.6 x 8 = 4.8, taken as 5.
        {"four of eight", line_at({0, 100, 200, 300, 400, 500, 600, 700}),
         line_at({0, 100, 200, 300, 444, 555, 666, 777}), false},
        // A segment of b matches at most one segment of a.
        {"one b for two a", line_of({segment(0, 40), segment(1, 41), segment(500, 540)}),
         line_of({segment(0, 40), segment(200, 240), segment(300, 340)}), false},
        {"NaN edges never match", line_of({segment(nan, nan), segment(nan, nan)}),
         line_of({segment(nan, nan), segment(nan, nan)}), false},
        {"infinite edges never match", line_of({segment(inf, inf), segment(-inf, -inf)}),
         line_of({segment(inf, inf), segment(-inf, -inf)}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rows_aligned(c.a, c.b), c.expected) << c.name;
    }
}

// The matching as the rule reads: for each segment of a, the first unmatched segment of b
// with either edge within 2.5.
bool direct_rows_aligned(const LayoutLine& a, const LayoutLine& b) {
    std::vector<bool> matched(b.segments.size(), false);
    std::size_t matches = 0;
    for (const LineSegment& left : a.segments) {
        // The search starts at the lowest index and takes the first fit, not the closest one. The
        // choice matters because a segment taken here is no longer there for later segments of a,
        // so another way of matching has to pick the same one.
        for (std::size_t index = 0; index < b.segments.size(); ++index) {
            const LineSegment& right = b.segments[index];
            // Written as "within the tolerance", so that a NaN difference counts as no match.
            if (!matched[index] && (std::fabs(right.left - left.left) <= 2.5f ||
                                    std::fabs(right.right - left.right) <= 2.5f)) {
                matched[index] = true;
                ++matches;
                break;
            }
        }
    }
    const std::size_t smaller = std::min(a.segments.size(), b.segments.size());
    // Rounds to the nearest whole number: 4 segments give 2.4 + 0.5 = 2.9, so 2, and 8 give 4.8 +
    // 0.5 = 5.3, so 5.
    const auto needed = static_cast<std::size_t>(std::floor(0.6 * static_cast<double>(smaller) + 0.5));
    // The floor of 2 keeps empty and single-segment lines from aligning with anything, since they
    // cannot reach two matches.
    return matches >= std::max<std::size_t>(needed, 2);
}

LayoutLine random_line(std::mt19937& random, std::size_t count) {
    std::uniform_real_distribution<float> position(0, 60);
    std::uniform_int_distribution<int> special(0, 40);
    auto value = [&]() {
        // Four of 41 outcomes are special, about one value in ten. The branches must all return
        // float, because the lambda's return type is deduced from them.
        switch (special(random)) {
        case 0: return nan;
        case 1: return inf;
        case 2: return -inf;
        case 3: return 3e38f;
        default: return std::round(position(random) * 4) / 4;  // many exact ties and 2.5 steps
        }
    };
    std::vector<LineSegment> segments;
    for (std::size_t index = 0; index < count; ++index) {
        const float left = value();
        // The width is normally between 0 and 15. One time in 41 the right edge is drawn on its
        // own and may lie left of the left edge. The segments are not sorted either, so the
        // comparison also covers lines that a real page would not give.
        segments.push_back(segment(left, special(random) == 0 ? value() : left + value() / 4));
    }
    return line_of(segments);
}

TEST(LayoutMarkdownAlignment, IndexedMatchingAgreesWithTheDirectReading) {
    // The fixed seed makes a failure repeatable with the same standard library, and the round
    // printed with it finds the pair of lines again. The distributions may give other numbers in
    // another library.
    std::mt19937 random(20241216);
    std::uniform_int_distribution<std::size_t> count(0, 40);
    for (int round = 0; round < 1000; ++round) {
        const LayoutLine a = random_line(random, count(random));
        const LayoutLine b = random_line(random, count(random));
        ASSERT_EQ(rows_aligned(a, b), direct_rows_aligned(a, b)) << round;
    }
}

TEST(LayoutMarkdownAlignment, RememberedRunsAreTheRunsFoundAfresh) {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> count(0, 4);
    std::uniform_real_distribution<float> step(8, 24);
    for (int round = 0; round < 60; ++round) {
        std::vector<LayoutLine> lines;
        float y = 800;
        const std::vector<float> lefts = {50, 200, 350, 500};
        for (int index = 0; index < 40; ++index) {
            std::vector<LineSegment> segments;
            const std::size_t n = count(random);
            // A count of 0 is raised to 1, so that no line is empty. The count never exceeds 4,
            // which keeps the index within the four left edges.
            for (std::size_t s = 0; s < std::max<std::size_t>(n, 1); ++s) {
                // About a third of the segments move by 10, well past the 2.5 tolerance, so some
                // neighbouring rows align and others do not.
                const float left = lefts[s] + static_cast<float>(random() % 3 == 0 ? 10 : 0);
                segments.push_back(segment(left, left + 40));
            }
            lines.push_back(line_of(segments, y));
            // Steps between 8 and 24 fall on both sides of the limit of 20 for font size 10, so
            // runs also end because of distance.
            y -= step(random);
        }
        TableRunFinder finder(lines);
        // Ask in an order that reuses runs both ways: from the bottom up, then top down.
        for (std::size_t start = lines.size(); start-- > 0;) {
            ASSERT_EQ(finder.find(start), find_table_rows(lines, start)) << round << " " << start;
        }
        // A new finder is needed here: the first one has already been asked about each start, so
        // it could answer from what it remembers.
        TableRunFinder top_down(lines);
        for (std::size_t start = 0; start < lines.size(); ++start) {
            ASSERT_EQ(top_down.find(start), find_table_rows(lines, start)) << round << " " << start;
        }
    }
}

// ---------------------------------------------------------------- NaN and infinities

TEST(LayoutMarkdownNaN, NaNCoordinatesFailTheirComparisonsAndAreIgnoredByMaxima) {
    struct Case {
        const char* name;
        std::vector<PositionedTextItem> items;
        std::string expected;
    };
    // A NaN gap or a NaN limit fails both the test for joining and the one for a single space,
    // which leaves a new segment. With an infinite width the gap is 1e30 minus infinity, far below
    // zero, so the texts join directly. In the case with size 5, the limit for a paragraph is 1.8
    // x 5 = 9, and the step of 18 exceeds it.
    const Case cases[] = {
        // NaN sorts above every y, makes its own line, and never starts a paragraph.
        {"NaN y", {item("B", 100, 700, 10), item("A", 100, nan, 10)}, "A  \nB"},
        {"NaN x", {item("A", 100, 700, 10), item("B", nan, 700, 10)}, "A   B"},
        {"NaN width", {item("A", 100, 700, nan), item("B", 101, 700, 10)}, "A   B"},
        {"NaN font size", {item("A", 100, 700, 10), item("B", 111, 700, 10, nan)}, "A   B"},
        {"NaN font size ignored by the line's maximum",
         {item("A", 100, 700, 10, nan), item("B", 100, 682, 10, nan), item("C", 120, 682, 10, 5)},
         "A\n\nB   C"},
        {"infinite width", {item("A", 100, 700, inf), item("B", 1e30f, 700, 10)}, "AB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render_layout_markdown(c.items), page_one(c.expected)) << c.name;
    }

    // Items whose y is NaN share a line with nothing, and such a line is never close to
    // another: the row falls apart into lines above the table.
    std::vector<PositionedTextItem> table = three_by_three();
    add_row(table, nan, row_cells("4"));
    EXPECT_EQ(render_layout_markdown(table),
              page_one("A4  \nB4  \nC4\n\n" + three_by_three_table));
}

TEST(LayoutMarkdownNaN, HostileValuesGiveTheSameTextTwice) {
    std::mt19937 random(99);
    // Besides NaN and the infinities, the list holds both zeros, values whose sums overflow to
    // infinity, and 1e-45f, which becomes the smallest positive float.
    const float values[] = {nan, -nan, inf, -inf, 0.0f, -0.0f, 3e38f, -3e38f, 1e-45f, 10, 700};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(values) - 1);
    std::uniform_real_distribution<float> near(0, 100);
    for (int round = 0; round < 20; ++round) {
        std::vector<PositionedTextItem> items;
        for (int index = 0; index < 200; ++index) {
            auto value = [&] { return random() % 4 == 0 ? values[pick(random)] : near(random); };
            // The order in which the arguments are evaluated is unspecified, so compilers may
            // build different items from the same seed. That does no harm, because both calls
            // below get the same list.
            items.push_back(item(random() % 7 == 0 ? " " : "t|" + std::to_string(index), value(),
                                 value(), value(), value(), static_cast<std::uint32_t>(random() % 3)));
        }
        // No particular text is expected, only that both runs end and agree. A result that
        // depended on uninitialised memory or on an inconsistent sort order could differ here.
        EXPECT_EQ(render_layout_markdown(items), render_layout_markdown(items));
    }
}

}  // namespace
}  // namespace zorvane::processing
