#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "src/processing/pdf_text_sources.h"
#include "src/util/text.h"

namespace zorvane::processing {
namespace {

using std::string_literals::operator""s;

TEST(PdfTextSources, TailAfterEofIsCutOnlyWhenThreeOrMoreWhiteSpaceBytesFollow) {
    struct Case {
        std::string bytes;
        std::string expected;
        bool copied;
    };
    const Case cases[] = {
        {"x%%EOF\n\n\n", "x%%EOF\n", true},
        {"x%%EOF \t\r\n\f\0"s, "x%%EOF\n", true},
        {"%%EOF\n\n\n", "%%EOF\n", true},
        {"x%%EOF\r\n", "x%%EOF\r\n", false},
        {"x%%EOF", "x%%EOF", false},
        {"x%%EOF\n", "x%%EOF\n", false},
        {"   \n\n", "   \n\n", false},
        {"", "", false},
        {"x%%EOG   ", "x%%EOG   ", false},
        {"EOF\n\n\n", "EOF\n\n\n", false},
    };
    for (const Case& c : cases) {
        std::string copy;
        const std::string_view normalized = normalize_pdf_tail(c.bytes, copy);
        EXPECT_EQ(normalized, c.expected) << c.bytes;
        EXPECT_EQ(normalized.data() == copy.data(), c.copied) << c.bytes;
        EXPECT_EQ(normalized.data() == c.bytes.data(), !c.copied) << c.bytes;
    }
}

TEST(PdfTextSources, PageCountIsEstimatedFromPageTypeEntries) {
    struct Case {
        std::string bytes;
        std::optional<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"<< /Type /Pages >> << /Type /Page >> << /Type /Page >>", 2},
        {"<< /Type /Pages /Kids [] >>", std::nullopt},
        {"nothing", std::nullopt},
        {"/Type/Page /Type/Page", std::nullopt},  // without the space there is no count
        {"/Type /Page \xFF\xFE/Type /Page", 2},     // invalid UTF-8 around changes nothing
        {"/Type /Pages /Type /Pages /Type /Page", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(estimate_pdf_page_count(c.bytes), c.expected) << c.bytes;
    }
}

TEST(PdfTextSources, TextIsSufficientAboveTwoHundredCharactersPerPage) {
    struct Case {
        std::size_t characters;
        std::optional<std::uint32_t> pages;
        bool expected;
    };
    const Case cases[] = {
        {400, 2, false}, {401, 2, true}, {200, std::nullopt, false}, {201, std::nullopt, true},
        {200, 0, false}, {201, 0, true}, {0, std::nullopt, false},
        {200ull * 4294967295ull / 1000000, 4294967295u, false},  // no overflow in the threshold
    };
    for (const Case& c : cases) {
        // Multi-byte characters count once each.
        std::string text;
        for (std::size_t index = 0; index < c.characters; ++index) {
            text += index % 2 == 0 ? "a" : "\u20B9";
        }
        EXPECT_EQ(is_text_sufficient(text, c.pages), c.expected) << c.characters;
    }
    const std::string placeholder =
        "Please wait... If this message is not eventually replaced by the proper contents of "
        "the document, your PDF viewer may not be able to display this type of document. "
        "You can upgrade to the latest version of Adobe Reader for Windows, Mac, or Linux by "
        "visiting http://www.adobe.com/go/reader_download.";
    ASSERT_GT(util::count_chars(placeholder), 200u);
    EXPECT_FALSE(is_text_sufficient(placeholder, std::nullopt));
}

TEST(PdfTextSources, FormTextIsUsableFromFortyTrimmedCharacters) {
    const std::string forty(40, 'f');
    struct Case {
        std::string text;
        bool expected;
    };
    const Case cases[] = {
        {forty, true},
        {forty.substr(1), false},
        {"  \n" + forty.substr(1) + " \t", false},
        {"\u2003" + forty + "\u2003", true},
        {std::string(20, 'x') + "\u00E9\u00E9\u00E9\u00E9\u00E9" + std::string(15, 'y'), true},
        {"PLEASE WAIT while Adobe Reader loads this form, it takes a while", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_usable_form_text(c.text), c.expected) << c.text;
    }
}

TEST(PdfTextSources, PlaceholderNeedsPleaseWaitAndAnAdobeMarkInAnyCase) {
    struct Case {
        std::string text;
        bool expected;
    };
    const Case cases[] = {
        {"Please wait ... upgrade to the latest version of Adobe", true},
        {"PLEASE WAIT. UPGRADE TO THE LATEST VERSION OF ADOBE", true},
        {"please wait: adobe.com/go/reader", true},
        {"Please Wait (AcrReader)", true},
        {"please wait for Adobe Reader", true},
        {"please wait", false},
        {"adobe reader", false},
        {"PLEASE \u0174AIT adobe reader", false},
        // Full lower-casing: the Kelvin sign and dotted capital I fold like their letters.
        {"PLEASE WAIT \u0130 ADOBE READER", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_adobe_placeholder_text(c.text), c.expected) << c.text;
    }
}

TEST(PdfTextSources, PlaceholderNoticeIsOneHundredEightySixCharacters) {
    const std::string notice = xfa_placeholder_notice();
    EXPECT_EQ(util::count_chars(notice), 186u);
    EXPECT_EQ(notice.size(), 190u);
    EXPECT_TRUE(notice.starts_with("This PDF only displays in Adobe Acrobat (dynamic / XFA form)."));
    EXPECT_NE(notice.find("File \u2192 Print \u2192 Save as PDF"), std::string::npos);
}

}  // namespace
}  // namespace zorvane::processing
