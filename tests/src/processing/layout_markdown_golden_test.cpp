// Synthetic bank-statement pages against golden Markdown, byte for byte. To accept a
// deliberate change of the output, run the test with ZORVANE_UPDATE_GOLDEN=1 and review the
// difference of the golden files before committing them.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/processing/layout_markdown.h"
#include "tests/support/file_text.h"
#include "tests/support/synthetic_statement.h"

namespace zorvane::processing {
namespace {

const std::filesystem::path golden_dir = ZORVANE_LAYOUT_GOLDEN_DIR;

void expect_golden(const std::string& name, const std::string& markdown) {
    const std::filesystem::path path = golden_dir / name;
    if (std::getenv("ZORVANE_UPDATE_GOLDEN") != nullptr) {
        testing::write_file(path, markdown);
    }
    EXPECT_EQ(markdown, testing::read_file(path)) << path;
}

std::vector<PositionedTextItem> statement_document() {
    std::vector<PositionedTextItem> items;
    const testing::StatementPageOptions pages[] = {
        {.page = 1, .rows = 12, .seed = 11, .opening = true, .totals = false},
        {.page = 2, .rows = 14, .seed = 12, .opening = false, .totals = false, .wrap_every = 5},
        {.page = 3, .rows = 5, .seed = 13, .opening = false, .totals = true, .wrap_every = 2},
    };
    for (const auto& options : pages) {
        const auto page = testing::synthetic_statement_page(options);
        items.insert(items.end(), page.begin(), page.end());
    }
    return items;
}

TEST(LayoutMarkdownGolden, StatementPagesMatchTheirGoldenFiles) {
    const std::vector<PositionedTextItem> document = statement_document();
    for (std::uint32_t page = 1; page <= 3; ++page) {
        std::vector<PositionedTextItem> items;
        for (const auto& item : document) {
            if (item.page == page) {
                items.push_back(item);
            }
        }
        expect_golden("statement_page_" + std::to_string(page) + ".md",
                      render_layout_markdown(items));
    }
}

TEST(LayoutMarkdownGolden, DocumentIsItsPagesJoinedByABlankLine) {
    // The reader hands over a whole document in one list; the order of the list does not
    // matter where no two items share a position.
    const std::vector<PositionedTextItem> document = statement_document();
    std::vector<PositionedTextItem> reversed(document.rbegin(), document.rend());
    const std::string expected = testing::read_file(golden_dir / "statement_page_1.md") + "\n\n" +
                                 testing::read_file(golden_dir / "statement_page_2.md") + "\n\n" +
                                 testing::read_file(golden_dir / "statement_page_3.md");
    EXPECT_EQ(render_layout_markdown(document), expected);
    EXPECT_EQ(render_layout_markdown(reversed), expected);
}

}  // namespace
}  // namespace zorvane::processing
