/*
 * Checks the text helpers: trimming, lower-casing, UTF-8 validation and repair, stepping and
 * cutting by character, and filtering by character class. Most inputs mix ASCII with characters of
 * two to four bytes, because offsets are counted in bytes while limits such as that of take_chars
 * are counted in characters. Ill-formed bytes are tested too, both as something to report and as
 * something to step over.
 */
#include "src/util/text.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zorvane::util {
namespace {

struct TrimCase {
    std::string input;
    std::string expected;
};

TEST(TrimUnicodeWhitespace, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
    const TrimCase cases[] = {
        {"", ""},
        {"   ", ""},
        {" a b ", "a b"},
        {"\t\r\n x \v\f", "x"},
        {"\u00A0name\u3000", "name"},  // no-break space, ideographic space
        {"\u2028\u2029\u0085name\u202F",
         "name"},                      // line and paragraph separators, NEL, narrow no-break
        {"\u200Bname", "\u200Bname"},  // zero-width space is not White_Space
        {"caf\u00E9", "caf\u00E9"},
    };
    for (const auto& [input, expected] : cases) {
        // Both trimming functions must agree on each case.
        EXPECT_EQ(trim_unicode_whitespace(input), expected) << input;
        EXPECT_EQ(trimmed_text(input), expected) << input;
    }
}

TEST(TrimmedTextOrNone, BlankOrAbsentIsNothing) {
    // Text that is empty after trimming gives the same result as an absent value, so callers need
    // only one check.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \u00A0\t", std::nullopt},
        {" Rent ", "Rent"},
        {"\u3000Sales Ledger\u3000", "Sales Ledger"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(trimmed_text_or_none(input), expected) << input.value_or("(absent)");
    }
}

TEST(ToLowerFull, FoldsBeyondAscii) {
    EXPECT_EQ(to_lower_full("ACME Traders"), "acme traders");
    EXPECT_EQ(to_lower_full("\u00C9COLE"), "\u00E9cole");
    EXPECT_EQ(to_lower_full("\u0130"), "i\u0307");  // dotted capital I becomes two characters
    EXPECT_EQ(to_lower_full("\u039F\u0394\u039F\u03A3"),
              "\u03BF\u03B4\u03BF\u03C2");                     // final sigma
    EXPECT_EQ(to_lower_full("\u0905\u0915"), "\u0905\u0915");  // Devanagari has no case
}

TEST(AsciiCase, LeavesOtherBytesAlone) {
    EXPECT_EQ(ascii_lower("AbC\u00C9"), "abc\u00C9");
    EXPECT_TRUE(ascii_iequals("Sales", "sALES"));
    // The two differ only in case, but outside ASCII, so they do not match.
    EXPECT_FALSE(ascii_iequals("\u00C9", "\u00E9"));
    EXPECT_FALSE(ascii_iequals("abc", "ab"));
}

TEST(Utf8Validity, RejectsEveryIllFormedSequence) {
    EXPECT_TRUE(is_valid_utf8("plain \u20B9 \U0001F600"));
    // In order: a lone continuation byte, overlong forms in two and three bytes, a surrogate
    // (U+D800), a value above U+10FFFF, a sequence cut short, and a byte that UTF-8 never uses.
    const std::string bad[] = {
        "\x80",         "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
        "\xF0\x9F\x98", "abc\xFF",
    };
    for (const auto& bytes : bad) {
        EXPECT_FALSE(is_valid_utf8(bytes));
    }
    // The literal is split because 'b' is a hex digit and would otherwise be read as part of the
    // \xFF escape.
    EXPECT_EQ(replace_invalid_utf8("a\xFF"
                                   "b"),
              "a\uFFFD"
              "b");
    EXPECT_EQ(replace_invalid_utf8("ok"), "ok");
}

TEST(Utf8Validity, FindsTheFirstBadByte) {
    EXPECT_EQ(find_invalid_utf8("plain \u20B9"), std::nullopt);
    EXPECT_EQ(find_invalid_utf8("\xFF"), 0u);
    // "ab" takes two bytes and the rupee sign three, so the first bad byte is at 5; the later \xFF
    // is not reported.
    EXPECT_EQ(find_invalid_utf8("ab\u20B9\xE0\x80\xAFz\xFF"), 5u);
    EXPECT_EQ(find_invalid_utf8("abc\xF0\x9F\x98"), 3u);  // cut short at the end
}

// Runs of ASCII are passed over a word at a time: a bad byte or a character of several
// bytes is found wherever it falls in a word.
TEST(Utf8Validity, FindsTheBadByteAtEveryPlaceInAWord) {
    // Up to 17 bytes in front covers each position in two 8-byte words and the start of a third;
    // the bytes after it vary whether the sequence ends the text or is followed by more.
    for (std::size_t before = 0; before <= 17; ++before) {
        for (std::size_t after = 0; after <= 9; ++after) {
            const auto text = [&](std::string_view middle) {
                return std::string(before, 'a') + std::string(middle) + std::string(after, 'z');
            };
            EXPECT_EQ(find_invalid_utf8(text("\xFF")), before) << before << " " << after;
            // The offset reported is that of the lead byte, not of the place where the sequence
            // breaks off.
            EXPECT_EQ(find_invalid_utf8(text("\xE2\x82")), before) << before << " " << after;
            EXPECT_EQ(find_invalid_utf8(text("\xED\xA0\x80")), before) << before << " " << after;
            EXPECT_TRUE(is_valid_utf8(text("\u20B9\U0001F600"))) << before << " " << after;
        }
    }
}

TEST(CharacterSteps, AnIllFormedByteIsOneCharacter) {
    const std::string text = "a\u00E9\xFF\U0001F600";
    std::vector<std::size_t> starts;
    // The loop ends only because next_char_offset moves forward on an ill-formed byte too. Here
    // \xFF at 3 is one step, and the next character starts at 4.
    for (std::size_t offset = 0; offset < text.size(); offset = next_char_offset(text, offset)) {
        starts.push_back(offset);
    }
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 1, 3, 4}));
}

TEST(CharacterBoundaries, NeverSplitACharacter) {
    EXPECT_EQ(take_chars("h\u00E9llo", 2), "h\u00E9");
    EXPECT_EQ(take_chars("abc", 10), "abc");
    EXPECT_EQ(take_chars("\U0001F600x", 1), "\U0001F600");
    EXPECT_EQ(take_chars("abc", 0), "");
    EXPECT_EQ(count_chars("h\u00E9\U0001F600"), 3u);
    // Offset 2 falls inside the rupee sign, which fills bytes 1 to 3, so the cut moves back to 1.
    EXPECT_EQ(cut_at_char_boundary("a\u20B9", 2), "a");  // the rupee sign takes three bytes
    EXPECT_EQ(cut_at_char_boundary("a\u20B9", 4), "a\u20B9");
    EXPECT_EQ(cut_at_char_boundary("abc", 2), "ab");
}

TEST(StripControlChars, RemovesCategoryCcOnly) {
    // The seven written characters and the literal's closing NUL make the length 8; that NUL must
    // be stripped too. The literal is split so that 'b' and 'c' are not read as hex digits.
    EXPECT_EQ(strip_control_chars(std::string("a\x00"
                                              "b\x04\x1F\x7F"
                                              "c",
                                              8)),
              "abc");
    // These controls lie above ASCII and take two bytes each in UTF-8, so a filter on single bytes
    // below 0x20 would miss them.
    EXPECT_EQ(strip_control_chars("x\u0085\u009Fy"), "xy");
    EXPECT_EQ(strip_control_chars("tab\there"), "tabhere");
    EXPECT_EQ(strip_control_chars("\u00A0\u200B\u20B9"), "\u00A0\u200B\u20B9");
}

TEST(CollectAlphanumericChars, KeepsUnicodeLettersAndDigitsOnly) {
    // The class is wider than letters and decimal digits: Devanagari vowel signs stay, as do the
    // superscript two and the one-half sign, while the rupee sign goes.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"A-1 & Co.", "A1Co"},
        {"", ""},
        {"Caf\u00E9 Stra\u00DFe", "Caf\u00E9Stra\u00DFe"},
        {"\u0915\u093F\u0924\u093E\u092C \u0967\u0968", "\u0915\u093F\u0924\u093E\u092C\u0967\u0968"},
        {"x\u00B2 + \u00BD = \u20B9", "x\u00B2\u00BD"},
        {"\t\u00A0()", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(collect_alphanumeric_chars(text), expected) << text;
    }
}

}  // namespace
}  // namespace zorvane::util
