// The analyser's rules on pages built by hand: the classification, columns against tables
// and indents, the body size, the encoding share and the heading sizes. The same rules on
// generated PDFs through the real helper are in pdf_analyser_test.cpp.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/processing/pdf_conversion.h"
#include "tests/support/synthetic_statement.h"

namespace zorvane::processing {
namespace {

using conversion_rules::body_font_size;
using conversion_rules::encoding_is_broken;
using conversion_rules::has_text_columns;
using conversion_rules::heading_prefix;

// One line of words as a reader places them: each word a run, 5 units a character, a
// 3-unit gap between words (a space, not a new segment, at size 10).
void add_words(std::vector<PositionedTextItem>& items, const std::string& line, float x, float y,
               float size = 10) {
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find(' ', start);
        end = end == std::string::npos ? line.size() : end;
        const std::string word = line.substr(start, end - start);
        const float width = 5.0f * static_cast<float>(word.size());
        items.push_back({word, PositionedTextKind::text, x, y, width, 0, size, 1});
        x += width + 3;
        start = end + 1;
    }
}

// `count` lines of prose starting at (x, top), 14 units apart.
void add_prose(std::vector<PositionedTextItem>& items, float x, float top, int count,
               const std::string& line = "goods were delivered on time") {
    for (int index = 0; index < count; ++index) {
        add_words(items, line, x, top - 14.0f * static_cast<float>(index));
    }
}

TEST(PdfConversionRules, ClassificationFromCoverage) {
    struct Case {
        std::vector<PageCoverage> pages;
        PdfDetection expected;
    };
    const Case cases[] = {
        {{}, {"text_based", {}, 0}},
        {{{20, 1.0f}}, {"text_based", {}, 1}},                   // enough text beats a picture
        {{{19, 0.09f}}, {"text_based", {}, 1}},                  // too little picture to read
        {{{19, 0.1f}}, {"image_based", {1}, 1}},
        {{{0, 0.8f}, {0, 1.0f}}, {"scanned", {1, 2}, 2}},
        {{{0, 0.8f}, {0, 0.79f}}, {"image_based", {1, 2}, 2}},  // one page not a whole scan
        {{{300, 0}, {0, 1.0f}}, {"mixed", {2}, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify_pdf_pages(c.pages), c.expected) << c.expected.classification;
    }
}

TEST(PdfConversionRules, ColumnsAreProseSideBySideNotTablesOrIndents) {
    std::vector<PositionedTextItem> two_columns;
    add_prose(two_columns, 50, 760, 5);
    add_prose(two_columns, 320, 760, 5);
    EXPECT_TRUE(has_text_columns(two_columns));

    // Lines of different heights in the two columns still share the page's height.
    std::vector<PositionedTextItem> offset;
    add_prose(offset, 50, 760, 5);
    add_prose(offset, 320, 753, 5);
    EXPECT_TRUE(has_text_columns(offset));

    std::vector<PositionedTextItem> one_column;
    add_prose(one_column, 50, 760, 10);
    EXPECT_FALSE(has_text_columns(one_column));

    // Indented lines start a second group, but the full lines run on past the indent.
    std::vector<PositionedTextItem> indented;
    add_prose(indented, 50, 760, 4, "the first paragraph runs across the whole page width here");
    add_prose(indented, 70, 700, 4);
    EXPECT_FALSE(has_text_columns(indented));

    // Two prose blocks one above the other never stand side by side.
    std::vector<PositionedTextItem> stacked;
    add_prose(stacked, 50, 760, 4);
    add_prose(stacked, 320, 600, 4);
    EXPECT_FALSE(has_text_columns(stacked));

    // Two lines in the right column are not a column yet; three are.
    std::vector<PositionedTextItem> short_right;
    add_prose(short_right, 50, 760, 5);
    add_prose(short_right, 320, 760, 2);
    EXPECT_FALSE(has_text_columns(short_right));
    add_prose(short_right, 320, 732, 1);
    EXPECT_TRUE(has_text_columns(short_right));

    // A statement's table: short cells, no prose.
    EXPECT_FALSE(has_text_columns(testing::synthetic_statement_page({.rows = 30})));
}

TEST(PdfConversionRules, BodySizeEncodingShareAndHeadings) {
    ConversionPage page;
    add_words(page.items, "Title", 50, 800, 20);
    add_words(page.items, "body text of the page", 50, 780, 9.9f);
    add_words(page.items, "more body", 50, 760, 10.1f);
    EXPECT_EQ(body_font_size(std::vector{page}), 10.0f);

    ConversionPage tie;
    add_words(tie.items, "abcd", 50, 800, 12);
    add_words(tie.items, "efgh", 50, 780, 8);
    EXPECT_EQ(body_font_size(std::vector{tie}), 8.0f);
    EXPECT_EQ(body_font_size(std::vector<ConversionPage>{}), 0.0f);

    struct Share {
        std::size_t undecodable;
        std::size_t characters;
        bool broken;
    };
    for (const Share& c : {Share{0, 0, false}, Share{0, 100, false}, Share{1, 50, true},
                           Share{1, 51, false}, Share{2, 100, true}, Share{1, 1, true}}) {
        EXPECT_EQ(encoding_is_broken(c.undecodable, c.characters), c.broken)
            << c.undecodable << " of " << c.characters;
    }

    struct Heading {
        float size;
        float body;
        std::size_t lines;
        const char* prefix;
    };
    for (const Heading& c : {Heading{18, 10, 1, "# "}, Heading{17.9f, 10, 1, "## "},
                             Heading{14, 10, 2, "## "}, Heading{12, 10, 1, "### "},
                             Heading{11.9f, 10, 1, ""}, Heading{20, 10, 3, ""},
                             Heading{20, 0, 1, ""}}) {
        EXPECT_EQ(heading_prefix(c.size, c.body, c.lines), c.prefix) << c.size << "/" << c.body;
    }
}

// A page whose reader lines are given by hand: headings and paragraphs from the blocks, the
// table from the layout rules put where its first line was, prose side by side not a table.
TEST(PdfConversionRules, PageMarkdownPutsTheTableInPlaceOfItsLines) {
    ConversionPage page;
    page.coverage = {200, 0};
    const auto line = [](std::string text, float y, float left, float right, float size) {
        return ConversionLine{std::move(text), y, left, right, size, true};
    };
    add_words(page.items, "Invoice 42", 50, 800, 20);
    page.blocks.push_back({line("Invoice 42", 800, 50, 150, 20)});
    add_words(page.items, "goods were delivered", 50, 760);
    add_words(page.items, "on time", 50, 748);
    page.blocks.push_back({line("goods were delivered", 760, 50, 160, 10),
                           line("on time", 748, 50, 90, 10)});
    const char* rows[][3] = {{"Date", "Item", "Amount"}, {"01-04", "Pens", "12.50"},
                             {"02-04", "Paper", "9.00"}};
    std::vector<ConversionLine> table_block;
    for (int row = 0; row < 3; ++row) {
        const float y = 700 - 14.0f * static_cast<float>(row);
        for (int column = 0; column < 3; ++column) {
            add_words(page.items, rows[row][column], 50 + 150.0f * static_cast<float>(column), y);
        }
        table_block.push_back(line(std::string(rows[row][0]) + " " + rows[row][1] + " " +
                                       rows[row][2], y, 50, 380, 10));
    }
    // The reader put the table's lines and the closing words in one block.
    table_block.push_back(line("Thank you", 600, 50, 100, 10));
    add_words(page.items, "Thank you", 50, 600);
    page.blocks.push_back(table_block);

    const PdfConversion conversion = convert_pdf_pages(std::vector{page});
    EXPECT_EQ(conversion.detection, (PdfDetection{"text_based", {}, 1}));
    EXPECT_EQ(conversion.pages_with_tables, std::vector<std::uint32_t>{1});
    EXPECT_TRUE(conversion.pages_with_columns.empty());
    EXPECT_FALSE(conversion.is_complex);
    EXPECT_EQ(conversion.markdown,
              "# Invoice 42\n\ngoods were delivered on time\n\n| Date | Item | Amount |\n|---|---|---|\n"
              "| 01-04 | Pens | 12.50 |\n| 02-04 | Paper | 9.00 |\n\nThank you");

    // A rotated run makes the layout complex; a page without text gives no Markdown.
    ConversionPage rotated = page;
    rotated.items.push_back({"stamp", PositionedTextKind::text, 300, 300, 20, 90, 10, 1});
    EXPECT_TRUE(convert_pdf_pages(std::vector{rotated}).is_complex);
    EXPECT_EQ(convert_pdf_pages(std::vector{ConversionPage{}}).markdown, std::nullopt);

    // Prose lined up side by side is columns, not a table.
    ConversionPage columns;
    add_prose(columns.items, 50, 760, 5);
    add_prose(columns.items, 320, 760, 5);
    const PdfConversion prose = convert_pdf_pages(std::vector{columns});
    EXPECT_TRUE(prose.pages_with_tables.empty());
    EXPECT_EQ(prose.pages_with_columns, std::vector<std::uint32_t>{1});
    EXPECT_TRUE(prose.is_complex);
}

}  // namespace
}  // namespace zorvane::processing
