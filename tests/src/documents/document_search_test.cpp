#include "src/documents/document_search.h"

#include <string>

#include <gtest/gtest.h>

namespace zorvane::documents {
namespace {

const std::string open_mark = "\xee\x80\x80";
const std::string close_mark = "\xee\x80\x81";
const std::string open_check = "\xee\x80\x82";
const std::string close_check = "\xee\x80\x83";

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

}  // namespace
}  // namespace zorvane::documents
