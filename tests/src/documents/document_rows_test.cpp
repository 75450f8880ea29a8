/*
 * Checks two text helpers of the document search without a database. One turns typed words into a
 * full-text match expression, the other picks the text shown when there is no indexed excerpt.
 */
#include "src/documents/document_rows.h"

#include <gtest/gtest.h>

namespace zorvane::documents {
namespace {

TEST(JoinSearchTerms, QuotesEveryWordAsAPrefixTerm) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Quoting makes operators such as OR and NEAR plain words. A quote inside a word is doubled:
    // say"hi" becomes "say""hi"""*. Text of white space alone gives an empty expression.
    const Case cases[] = {
        {"tax  invoice", R"x("tax"* "invoice"*)x"},
        {"  gst\tbill\n", R"x("gst"* "bill"*)x"},
        {"say\"hi\"", R"x("say""hi"""*)x"},
        {"NEAR(a b) OR c*", R"x("NEAR(a"* "b)"* "OR"* "c*"*)x"},
        {"\t\r\n ", ""},
        {"", ""},
        // No-break space and ideographic space separate words; the rupee sign stays.
        {"₹500\u00a0paid\u3000ok", R"x("₹500"* "paid"* "ok"*)x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(join_search_terms(c.text), c.expected) << c.text;
    }
    // Ill-formed UTF-8 is kept as it is, not taken for white space.
    EXPECT_EQ(join_search_terms("a\xff b"), "\"a\xff\"* \"b\"*");
}

TEST(FallbackSearchSnippet, ShowsTheFilenameWhenItContainsTheSearchText) {
    struct Case {
        const char* filename;
        const char* search;
        const char* expected;
    };
    // Case is ignored beyond ASCII, so "ça" finds "ÇA VA.pdf". An empty search is contained in any
    // name; a search that is not contained is shown itself.
    const Case cases[] = {
        {"Tax Invoice.pdf", "INVOICE", "…Tax Invoice.pdf…"},
        {"ÇA VA.pdf", "ça", "…ÇA VA.pdf…"},
        {"bill.pdf", "", "…bill.pdf…"},
        {"bill.pdf", "receipt", "…receipt…"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fallback_search_snippet(c.filename, c.search), c.expected) << c.search;
    }
}

}  // namespace
}  // namespace zorvane::documents
