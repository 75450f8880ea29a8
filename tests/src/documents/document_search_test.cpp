#include "src/documents/document_search.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/documents/document_rows.h"
#include "src/util/html_text.h"
#include "tests/src/documents/documents_fixture.h"

namespace zorvane::documents {
namespace {

const std::string open_mark = "\xee\x80\x80";
const std::string close_mark = "\xee\x80\x81";
const std::string open_check = "\xee\x80\x82";
const std::string close_check = "\xee\x80\x83";

bool starts_with_at(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.substr(at, prefix.size()) == prefix;
}

// The excerpt the search writes, built the slow way from two renderings of the index's own
// snippet() that differ only in their match markers: U+E000/U+E001 in `marked`,
// U+E002/U+E003 in `check` at the same places. Where both show a marker it becomes <b> or
// </b>; everything else, private-use characters from the document included, is escaped
// text. zorvane_html_snippet is held to it.
std::string html_snippet(std::string_view marked, std::string_view check) {
    std::string out;
    out.reserve(marked.size() + 16);
    bool open = false;
    std::size_t at = 0;
    std::size_t check_at = 0;
    while (at < marked.size()) {
        if (starts_with_at(marked, at, open_mark) &&
            starts_with_at(check, check_at, open_check)) {
            if (!open) {
                out += "<b>";
                open = true;
            }
            at += open_mark.size();
            check_at += open_check.size();
            continue;
        }
        if (starts_with_at(marked, at, close_mark) &&
            starts_with_at(check, check_at, close_check)) {
            if (open) {
                out += "</b>";
                open = false;
            }
            at += close_mark.size();
            check_at += close_check.size();
            continue;
        }
        if (check_at >= check.size() || marked[at] != check[check_at]) {
            // The two renderings disagree outside their markers: show the text alone.
            return escape_html(marked);
        }
        util::append_html_escaped(out, marked[at]);
        ++at;
        ++check_at;
    }
    if (open) {
        out += "</b>";
    }
    return out;
}

TEST(HtmlSnippet, OnlyMarkersInBothRenderingsBecomeTags) {
    const struct {
        std::string marked;
        std::string check;
        std::string html;
    } cases[] = {
        {"pay " + open_mark + "rent" + close_mark + " now", "pay " + open_check + "rent" +
                                                                close_check + " now",
         "pay <b>rent</b> now"},
        // The document's own markup and private-use characters stay text.
        {"<b>x</b> & \"y\" 'z' " + open_mark + "w" + close_mark,
         "<b>x</b> & \"y\" 'z' " + open_mark + "w" + close_mark,
         "&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot; &#39;z&#39; " + open_mark + "w" + close_mark},
        {open_mark + open_mark + "a" + close_mark, open_check + open_mark + "a" + close_check,
         "<b>" + open_mark + "a</b>"},
        // Unbalanced marks are balanced: a second opening is dropped, a lone closing ignored,
        // an opening left open is closed at the end.
        {open_mark + "a" + open_mark + "b", open_check + "a" + open_check + "b", "<b>ab</b>"},
        {"a" + close_mark, "a" + close_check, "a"},
        // Renderings that disagree elsewhere: the text alone, escaped.
        {"<a" + open_mark, "<c" + open_check, "&lt;a" + open_mark},
        {"", "", ""},
    };
    for (const auto& [marked, check, html] : cases) {
        EXPECT_EQ(html_snippet(marked, check), html) << marked;
    }
}

TEST(EscapeHtml, EscapesTheFiveCharacters) {
    EXPECT_EQ(escape_html("<img src=x onerror='a(\"1\")'> & …"),
              "&lt;img src=x onerror=&#39;a(&quot;1&quot;)&#39;&gt; &amp; …");
}

using testing::DocumentsDatabaseTest;
using testing::insert_document;
using testing::insert_text;

class DocumentSearchTest : public DocumentsDatabaseTest {
  protected:
    // A document of `company` with `text`, created `index` seconds after the first.
    void add(int index, std::string_view text, std::string_view company = "Acme Ltd") {
        const auto id = fmt::format("doc-{:03}", index);
        insert_document(pool(), {.id = id,
                                 .company = std::string(company),
                                 .sha256 = fmt::format("{:064}", index),
                                 .filename = fmt::format("scan-{}.pdf", index),
                                 .created_at = fmt::format("2024-03-05T07:{:02}:{:02}Z",
                                                           index / 60, index % 60)});
        insert_text(pool(), id, text);
    }

    std::vector<std::string> hit_ids(std::string_view query, std::uint32_t limit = 20) {
        std::vector<std::string> ids;
        const auto hits = search_documents(pool(), true, "Acme Ltd", query, limit);
        EXPECT_TRUE(hits.has_value()) << hits.error().message;
        for (const auto& hit : hits.value_or(std::vector<DocumentSearchHit>{})) {
            ids.push_back(hit.document.id);
        }
        return ids;
    }

    // The company's matches of `query` as the index itself ranks them (bm25 over the
    // whole index, each word a prefix).
    std::vector<std::string> ranked_by_the_index(std::string_view query, std::int64_t limit = 20) {
        std::vector<std::string> ids;
        auto connection = pool().acquire();
        auto statement =
            (*connection)
                ->prepare(
                    "SELECT dt.document_id FROM documents_fts JOIN document_text dt ON dt.rowid "
                    "= documents_fts.rowid JOIN documents d ON d.id = dt.document_id WHERE "
                    "documents_fts MATCH ? AND d.company = 'Acme Ltd' ORDER BY rank LIMIT ?");
        EXPECT_TRUE(statement->bind_all({join_search_terms(query), limit}).has_value());
        while (statement->step().value()) {
            ids.push_back(statement->row().first_text().value());
        }
        return ids;
    }
};

TEST_F(DocumentSearchTest, TextHitsComeInTheIndexsOwnOrderWhileItHoldsFewTexts) {
    // Texts of different lengths and word counts, so that no two score alike; words that
    // complete to one indexed word, to several, or to more than the search spells out.
    std::vector<std::string> texts;
    for (int index = 0; index < 40; ++index) {
        std::string text = "ledger";
        for (int word = 0; word < index % 7 + 1; ++word) {
            text += index % 3 == 0 ? " invoice rent" : " inventory";
        }
        for (int word = 0; word < index % 5; ++word) {
            text += fmt::format(" item{}x acme-rent gst", index + word);
        }
        if (index % 4 == 0) {
            text += " invoices rent-acme";
        }
        for (int word = 0; word < index; ++word) {
            text += " filler";
        }
        add(index, text);
        // Another company's texts count for the frequencies but are never answered.
        add(100 + index, text + " invoice", "Other Co");
    }
    for (const std::string_view query :
         {"invoice", "inv", "in", "i", "item", "acme-rent", "rent gst", "Invoice - RENT",
          "ledger inventory item1", "fill"}) {
        const auto expected = ranked_by_the_index(query);
        ASSERT_FALSE(expected.empty()) << query;
        EXPECT_EQ(hit_ids(query), expected) << query;
    }
    EXPECT_TRUE(hit_ids("nothingness").empty());
    // A word the index makes no token of finds no text (nor a file name here).
    EXPECT_TRUE(hit_ids("&").empty());
}

TEST_F(DocumentSearchTest, TheHtmlExcerptIsTheIndexsOwnExcerptEscaped) {
    // Short and long texts, sentences (after '.' and ':'), phrases of several words that
    // overlap, the document's own markup and private-use characters.
    std::string long_text;
    for (int index = 0; index < 60; ++index) {
        long_text += fmt::format("word{} ", index);
        if (index % 13 == 12) {
            long_text += index % 2 == 0 ? ". " : ": ";
        }
        if (index % 17 == 5) {
            long_text += "rent for march ";
        }
    }
    const std::vector<std::string> texts = {
        "Rent for March",
        "<b>rent</b> & <img src=x onerror=alert(1)> 'rent' \"for\"",
        "pay \xee\x80\x80" "rent\xee\x80\x81 now, rent\xee\x80\x82" "due\xee\x80\x83",
        long_text,
        long_text + " the end. rent rent rent",
        "rent. " + long_text,
        "for rent for rent for march rent",
    };
    for (std::size_t index = 0; index < texts.size(); ++index) {
        add(static_cast<int>(index), texts[index]);
    }
    auto connection = pool().acquire();
    auto statement =
        (*connection)
            ->prepare(
                "SELECT snippet(documents_fts, 0, char(57344), char(57345), '…', 32) AS marked, "
                "snippet(documents_fts, 0, char(57346), char(57347), '…', 32) AS checked, "
                "zorvane_html_snippet(documents_fts, 0, '…', 32) AS html FROM documents_fts "
                "WHERE documents_fts MATCH ?");
    ASSERT_TRUE(statement.has_value()) << statement.error().message;
    int compared = 0;
    for (const std::string_view expression :
         {"rent", "\"rent\"*", "rent AND \"rent for\"", "\"for march\" OR march OR rent",
          "word1*", "w*", "\"word5\" AND \"word40\"", "due", "img OR b", "rent AND for",
          "(rent OR march) AND \"rent for march\""}) {
        ASSERT_TRUE(statement->bind(1, expression).has_value());
        while (statement->step().value()) {
            const auto row = statement->row();
            const auto marked = row.text("marked");
            const auto check = row.text("checked");
            const auto html = row.text("html");
            ASSERT_TRUE(marked && check && html);
            EXPECT_EQ(*html, html_snippet(*marked, *check)) << expression;
            ++compared;
        }
    }
    EXPECT_GT(compared, 30);
}

TEST_F(DocumentSearchTest, AWordInVeryManyTextsAnswersTheBestOfTheNewestMatches) {
    // The oldest text mentions the word most often, but more than the ranked number of
    // newer texts mention it too.
    add(0, "rent rent rent rent rent");
    for (int index = 1; index <= static_cast<int>(search_candidate_count) + 10; ++index) {
        add(index, fmt::format("rent for month {} and other words", index));
    }
    const auto ids = hit_ids("rent", 100);
    ASSERT_EQ(ids.size(), 100u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "doc-000"), 0);
    EXPECT_EQ(ranked_by_the_index("rent", 1), std::vector<std::string>{"doc-000"});
}

}  // namespace
}  // namespace zorvane::documents
