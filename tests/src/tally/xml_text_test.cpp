/*
 * Pins the text layer for Tally XML: escaping, decoding references, reducing names to a comparison
 * form, and finding elements and attributes by scanning the text without building a tree. The
 * tests are mainly tables of input and expected output, and many rows record deliberate limits,
 * such as nesting that is not paired or references left undecoded. The element finders hand back
 * views into the searched text, so that text must outlive them. A last test runs large repetitive
 * inputs through the scanners to keep them linear.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "src/tally/tally_names.h"
#include "src/tally/xml_escape.h"
#include "src/tally/xml_tag_readers.h"

namespace zorvane::tally {
namespace {

using std::string_literals::operator""s;

// Both fields are std::string so that a case can hold a NUL byte, as "nul"s + '\0' does; a C
// string would end there.
struct TextCase {
    std::string input;
    std::string expected;
};

// Line breaks go out as references because an XML parser turns a literal CR LF into a single LF.
// Written as "&#13;&#10;", both characters survive.
TEST(XmlEscape, ElementContentEscapesMarkupAndLineBreaksButNotQuotes) {
    const TextCase cases[] = {
        {"", ""},
        {"Cash", "Cash"},
        {"A&B", "A&amp;B"},
        {"a<b>c", "a&lt;b&gt;c"},
        {"line1\r\nline2", "line1&#13;&#10;line2"},
        {"\"quoted\" and 'single'", "\"quoted\" and 'single'"},
        // An existing reference is escaped like any other text: the escaper never guesses.
        {"&#4; Any", "&amp;#4; Any"},
        {"&amp;", "&amp;amp;"},
        {"\u20B9 100", "\u20B9 100"},
        // Characters XML forbids go out as references; the tab stays.
        {"\x04 Primary\tx\x1F", "&#4; Primary\tx&#31;"},
        {"nul"s + '\0', "nul&#0;"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(escape_xml_text(input), expected) << input;
    }
}

// The double quote is escaped because it would end a double-quoted value. An apostrophe can't do
// that, so it stays, and line breaks pass through unlike in element text.
TEST(XmlEscape, AttributeValueEscapesQuoteButNotApostropheOrLineBreaks) {
    const TextCase cases[] = {
        {"", ""},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"O'Brien", "O'Brien"},
        {"a\r\nb", "a\r\nb"},
        {"<A&B>", "&lt;A&amp;B&gt;"},
        {"&quot;", "&amp;quot;"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(escape_xml_attr(input), expected) << input;
    }
}

// Accepted are decimal digits, or hex digits after x or X, with one optional plus and any number
// of leading zeros. The plus comes after the x: "&#x+41;" is A, but "&#+x41;" stays as text.
TEST(DecodeNumericCharRefs, DecodesScalarValuesAndLeavesEverythingElseAsWritten) {
    const TextCase cases[] = {
        {"&#65;", "A"},
        {"&#x42;", "B"},
        {"&#X43;", "C"},
        {"&#+65;", "A"},
        {"&#x+41;", "A"},
        {"&#x6a;&#x6A;", "jj"},
        {"&#0000000000000065;", "A"},
        {"a&#65;b&#66;c", "aAbBc"},
        {"&#4; Any", "\x04 Any"},
        {"&#0;", "\0"s},
        {"&#x10FFFF;", "\U0010FFFF"},
        {"&#x1F600;", "\U0001F600"},
        // Not numbers: left exactly as written.
        {"&#-65;", "&#-65;"},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&#+;", "&#+;"},
        {"&#++65;", "&#++65;"},
        {"&#+x41;", "&#+x41;"},
        {"&#65 ;", "&#65 ;"},
        {"&#12A;", "&#12A;"},
        {"&#x1g;", "&#x1g;"},
        {"&#65", "&#65"},
        {"x&#", "x&#"},
        {"&#", "&#"},
        // Surrogates, values past U+10FFFF, values past 32 bits.
        {"&#xD800;", "&#xD800;"},
        {"&#xdfff;", "&#xdfff;"},
        {"&#x110000;", "&#x110000;"},
        {"&#4294967295;", "&#4294967295;"},
        {"&#4294967296;", "&#4294967296;"},
        {"&#99999999999999999999999;", "&#99999999999999999999999;"},
        // A failed opener is copied and the scan resumes right after it.
        {"&#&#65;", "&#A"},
        {"&#65&#66;", "&#65B"},
        {"&#x&#x41;;", "&#xA;"},
        // Named references are not numeric references.
        {"&amp;", "&amp;"},
        {"&amp;#65;", "&amp;#65;"},
        {"plain text", "plain text"},
    };
    // In "&#x&#x41;;" the first opener fails at the second "&", so "&#x" is copied, "&#x41;"
    // becomes A and the last ";" is copied. The result "&#xA;" looks like a reference but is not
    // scanned again. The value 4294967296 is 2 to the 32nd, which a wrapping 32-bit parse would
    // take for zero and turn into a NUL.
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(decode_numeric_char_refs(input), expected) << input;
    }
}

// Named and numeric references are decoded in a single pass. "&amp;lt;" becomes "&lt;" and stops
// there; replacing one kind after another could turn it into "<". The decimal 55296 is 0xD800, a
// surrogate, so it is left as written.
TEST(DecodeXmlReferences, DecodesEveryReferenceOnce) {
    const TextCase cases[] = {
        {"A&amp;B &lt;x&gt; &quot;q&quot; &apos;s&apos;", "A&B <x> \"q\" 's'"},
        {"A&#13;&#10;B", "A\r\nB"},
        {"&#4; Primary", "\x04 Primary"},
        {"&#x20B9;&#8377;", "\u20B9\u20B9"},
        {"&amp;lt; &amp;#4;", "&lt; &#4;"},
        {"& &; &bogus; &#; &#xZ; &#55296; tail&", "& &; &bogus; &#; &#xZ; &#55296; tail&"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(decode_xml_references(input), expected) << input;
    }
    // Decoding and escaping again gives the text TallyPrime wrote.
    EXPECT_EQ(escape_xml_text(decode_xml_references("A&amp;B&#13;&#10;&#4; x")), "A&amp;B&#13;&#10;&#4; x");
}

TEST(CleanTallyText, DropsControlCharactersAndTrimsButKeepsCase) {
    EXPECT_EQ(clean_tally_text("\u0004 Primary "), "Primary");
    EXPECT_EQ(clean_tally_text("A\u0085\tB"), "AB");
    EXPECT_EQ(clean_tally_text("\u00a0Local Purchase\u3000"), "Local Purchase");
    EXPECT_EQ(clean_tally_text(" \u0001 "), "");
}

// Numeric references are decoded first, so that the controls they stand for can be dropped; then
// the text is trimmed and lowered. " &#4; Any " passes through a control between spaces and ends
// as "any". The lowering covers full Unicode and looks at context: the capital sigma at the end of
// the Greek word becomes the final form U+03C2, not U+03C3.
TEST(NormalizeTallyName, GivesTheComparisonForm) {
    const TextCase cases[] = {
        {" &#4; Any ", "any"},
        {"&#4; Not Applicable", "not applicable"},
        {"\x04 Primary", "primary"},
        {"Sundry Creditors", "sundry creditors"},
        {"SUNDRY CREDITORS", "sundry creditors"},
        {"sUnDrY cReDiToRs", "sundry creditors"},
        {"\u00A0Cash\u3000", "cash"},
        {"Cash\x7F", "cash"},
        {"&#x9F;Bank", "bank"},
        {"A&#0;B", "ab"},
        // Named references stay: "&amp;" is not "&".
        {"Duties &amp; Taxes", "duties &amp; taxes"},
        {"Duties & Taxes", "duties & taxes"},
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
        {"", ""},
        {" &#4; ", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(normalize_tally_name(input), expected) << input;
    }
}

struct LedgerRecord {
    std::string name;
    std::string parent;
};

TEST(FindByNormalizedName, ReturnsTheFirstRecordWhoseNameComparesEqual) {
    const std::vector<LedgerRecord> ledgers = {
        {"Cash", "Cash-in-Hand"},
        {"  SBI Current ", "Bank Accounts"},
        {"sbi current", "Bank OD A/c"},
        {"&#4; Any", "Primary"},
    };
    // Records 1 and 2 both reduce to "sbi current", and the earlier one wins. The result points
    // into the vector, so it is good only while the vector is alive and unchanged.
    const LedgerRecord* found = find_by_normalized_name(ledgers, "SBI CURRENT");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &ledgers[1]);
    EXPECT_EQ(find_by_normalized_name(ledgers, " any"), &ledgers[3]);
    // The literal is split because a hex escape takes as many hex digits as follow it: in
    // "\x04CASH" the C and A would become part of the number.
    EXPECT_EQ(find_by_normalized_name(ledgers,
                                      "\x04"
                                      "CASH"),
              &ledgers[0]);
    EXPECT_EQ(find_by_normalized_name(ledgers, "Petty Cash"), nullptr);
    EXPECT_EQ(find_by_normalized_name(std::vector<LedgerRecord>{}, "Cash"), nullptr);
}

// "Group 0" under "Group 1" under ... under "Group 20", keyed by lower-case name.
GroupParentMap chain_of_groups() {
    GroupParentMap parents;
    // Twenty links make the chain longer than the fifteen ancestors the walk may visit, so it is
    // the bound that ends the walk and not the top of the chain. "Group 20" has no entry of its
    // own.
    for (int level = 0; level < 20; ++level) {
        // Keys are lower case but the parent values are not, so a parent's name has to be lowered
        // before it can be looked up in turn.
        parents["group " + std::to_string(level)] = "Group " + std::to_string(level + 1);
    }
    return parents;
}

TEST(IsWithinGroup, ComparesTheStartAndFifteenAncestorsAtMost) {
    const GroupParentMap chain = chain_of_groups();
    // A and B are each other's parent. Asking for C, which is in neither place, ends only because
    // the number of ancestors is bounded.
    const GroupParentMap cycle = {{"a", "B"}, {"b", "A"}};
    const GroupParentMap unicode = {{"\u00E9cole", "Schools"}};
    struct Case {
        const GroupParentMap* parents;
        std::string group;
        std::string target;
        bool expected;
    };
    const GroupParentMap empty;
    const Case cases[] = {
        {&chain, "Group 0", "Group 0", true},
        {&chain, "Group 0", "GROUP 1", true},
        {&chain, "group 3", "Group 5", true},
        {&chain, "Group 0", "Group 15", true},   // the 15th ancestor
        {&chain, "Group 0", "Group 16", false},  // the 16th ancestor is past the bound
        {&chain, "Group 1", "Group 16", true},
        {&chain, "Group 5", "Group 0", false},  // never downwards
        {&chain, "Unknown", "Group 1", false},
        {&cycle, "A", "C", false},
        {&cycle, "A", "b", true},
        {&empty, "Sundry Creditors", "SUNDRY CREDITORS", true},
        {&empty, "Sundry Creditors", "Current Liabilities", false},
        // The map is keyed by the full lower case; the comparison folds ASCII letters only.
        {&unicode, "\u00C9cole", "schools", true},
        {&unicode, "\u00C9cole", "\u00E9cole", false},
    };
    // The starting group is compared before the map is consulted, which is why an empty map still
    // answers true for the group itself. A name without an entry, such as "Unknown", ends the walk
    // with false.
    for (const auto& [parents, group, target, expected] : cases) {
        EXPECT_EQ(is_within_group(*parents, group, target), expected) << group << " in " << target;
    }
}

// This is a caseless substring search, not a comparison of whole names. The singular "SUNDRY
// DEBTOR" matches, so the searched text can't include the plural s. Inner spaces are not
// collapsed, hence the double space fails, and an absent name is simply not a party group.
TEST(IsPartyGroupName, FindsSundryDebtorsAndCreditorsAnywhereInTheName) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"  Sundry Debtors  ", true},
        {"Sundry Creditors (Imports)", true},
        {"SUNDRY DEBTOR", true},
        {"Local sundry creditors", true},
        {"Sundry Dr", false},
        {"Sundry  Debtors", false},
        {"", false},
        {"   ", false},
        {std::nullopt, false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(is_party_group_name(name), expected) << name.value_or("(none)");
    }
}

struct ElementCase {
    std::string text;
    std::string tag;
    std::vector<std::string> expected;
};

// A vector of views can't be compared with a vector of strings, so the views are copied. The
// case's text must still be alive at that point.
std::vector<std::string> copies(const std::vector<std::string_view>& views) {
    return {views.begin(), views.end()};
}

// The first and third ledgers carry attributes and the second is bare, so the two finders split
// this text between them. The last element ends exactly where the text ends, which the view test
// relies on.
constexpr std::string_view three_ledgers =
    R"(<LEDGER NAME="A"><PARENT>X</PARENT></LEDGER><LEDGER><NAME>B</NAME></LEDGER>)"
    R"(<LEDGER NAME="C">c</LEDGER>)";

// An opener is the tag name followed by a space, matched by case. That rules out "<LEDGERS", and
// also a name followed by a tab.
TEST(XmlTagBodies, FindsOnlyElementsWhoseOpeningTagCarriesAttributes) {
    const ElementCase cases[] = {
        {std::string(three_ledgers),
         "LEDGER",
         {R"(<LEDGER NAME="A"><PARENT>X</PARENT></LEDGER>)", R"(<LEDGER NAME="C">c</LEDGER>)"}},
        {std::string(three_ledgers), "Ledger", {}},
        {"<LEDGERS NAME=\"x\"></LEDGERS><LEDGER\tNAME=\"y\"></LEDGER>", "LEDGER", {}},
        // No closing tag after an opener ends the scan; what came before stays.
        {R"(<V A="1">one</V><V A="2">two)", "V", {R"(<V A="1">one</V>)"}},
        {R"(<V A="1">one</V><V A="2">two<V A="3">three</V>)",
         "V",
         {R"(<V A="1">one</V>)", R"(<V A="2">two<V A="3">three</V>)"}},
        // An empty-element tag reads as an opener and runs to the next closing tag.
        {R"(<V A="1"/><V A="2">two</V>)", "V", {R"(<V A="1"/><V A="2">two</V>)"}},
        // Nesting is not paired: the first closing tag of the name ends the element.
        {R"(<V A="1"><V A="2">in</V>out</V>)", "V", {R"(<V A="1"><V A="2">in</V>)"}},
        {"", "V", {}},
    };
    // In the case with three openers, the element that starts at A="2" runs to the next closing
    // tag. The opener A="3" lies inside it, and the scan goes on after that closing tag, so it is
    // not reported separately.
    for (const auto& [text, tag, expected] : cases) {
        EXPECT_EQ(copies(xml_tag_bodies(text, tag)), expected) << text;
    }
}

// The opener must be the exact text "<A>", so "<A/>" is passed over and does not swallow what
// follows. As with the attribute form, the first closing tag ends the element and an unclosed one
// is dropped.
TEST(XmlPlainElements, FindsOnlyBareOpeningTags) {
    const ElementCase cases[] = {
        {std::string(three_ledgers), "LEDGER", {"<LEDGER><NAME>B</NAME></LEDGER>"}},
        {"<B.LIST><X>1</X></B.LIST><B.LIST><X>2</X></B.LIST>",
         "B.LIST",
         {"<B.LIST><X>1</X></B.LIST>", "<B.LIST><X>2</X></B.LIST>"}},
        {"<A><A>x</A></A>", "A", {"<A><A>x</A>"}},
        {"<A/><A>x</A>", "A", {"<A>x</A>"}},
        {"<A>1</A><A>2", "A", {"<A>1</A>"}},
        {"<a>1</a>", "A", {}},
    };
    for (const auto& [text, tag, expected] : cases) {
        EXPECT_EQ(copies(xml_plain_elements(text, tag)), expected) << text;
    }
}

// An opener with no closing tag is left in place along with the text after it; cutting to the end
// would lose content. Tags that merely begin with L, or that carry attributes, are kept.
TEST(XmlStripElements, CutsEveryBareElementOfTheTag) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"<S><L><D>1</D></L><N>x</N><L><D>1</D></L></S>", "<S><N>x</N></S>"},
        {"<L A=\"1\">kept</L><L>cut</L>", "<L A=\"1\">kept</L>"},
        {"<L.LIST>other</L.LIST><L>cut</L>", "<L.LIST>other</L.LIST>"},
        {"<L>open only", "<L>open only"},
        {"no elements", "no elements"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(xml_strip_elements(test.text, "L"), test.expected) << test.text;
    }
}

TEST(XmlElementReaders, ReturnViewsIntoTheSearchedText) {
    const std::vector<std::string_view> bodies = xml_tag_bodies(three_ledgers, "LEDGER");
    // An ASSERT, since the lines below index both entries and must not run if one is absent.
    ASSERT_EQ(bodies.size(), 2u);
    // The addresses are compared, not the characters: equal text in a separate buffer would fail.
    // The first view starts where the text starts and the last ends where it ends.
    EXPECT_EQ(bodies[0].data(), three_ledgers.data());
    EXPECT_EQ(bodies[1].data() + bodies[1].size(), three_ledgers.data() + three_ledgers.size());
}

// An empty optional means nothing usable was found. For elements that includes blank content; for
// attributes an empty value is a real result and comes back as "".
struct TextReaderCase {
    std::string text;
    std::string name;
    std::optional<std::string> expected;
};

// The tag is matched as a prefix, so "<NAME" also hits "<NAME.LIST>". The text then runs from that
// tag's ">" to the first "</NAME>", which gives "<NAME>X". A blank first element gives nothing and
// the search doesn't move on to the second. One pass decodes &lt;, &gt;, &amp; and &apos;, while
// &quot; and numeric references stay as written.
TEST(XmlFirstTagText, ReadsTheFirstElementStartingWithTheTag) {
    const TextReaderCase cases[] = {
        {"<PARENT>  Sundry Creditors  </PARENT>", "PARENT", "Sundry Creditors"},
        {"<PARENT>A &amp;lt; B</PARENT>", "PARENT", "A &lt; B"},
        {"<PARENT>   </PARENT>", "PARENT", std::nullopt},
        {"<NAME.LIST><NAME>X</NAME></NAME.LIST>", "NAME", "<NAME>X"},
        {R"(<PARENT TYPE="String">Cash</PARENT>)", "PARENT", "Cash"},
        {"<P>&apos;a&apos; &lt;b&gt; &amp; &quot;c&quot; &#65;</P>", "P",
         "'a' <b> & &quot;c&quot; &#65;"},
        {"<P>&amp;amp;</P>", "P", "&amp;"},
        {"<P>&unknown; & lone</P>", "P", "&unknown; & lone"},
        {"<PARENT", "PARENT", std::nullopt},
        {"<PARENT>x", "PARENT", std::nullopt},
        {"<parent>x</parent>", "PARENT", std::nullopt},
        {"<P></P><P>second</P>", "P", std::nullopt},
        {"<P>\n\t\u00A0kept inside\u3000</P>", "P", "kept inside"},
    };
    for (const auto& [text, tag, expected] : cases) {
        EXPECT_EQ(xml_first_tag_text(text, tag), expected) << text;
    }
}

// Here the opener must be exactly "<NAME>", so NAME.LIST is skipped and the inner X is found. The
// price is that an element with attributes isn't seen at all. Trimming, blank content and
// references work as in the prefix reader.
TEST(XmlChildText, ReadsTheFirstExactBareElement) {
    const TextReaderCase cases[] = {
        {"<NAME.LIST><NAME>X</NAME></NAME.LIST>", "NAME", "X"},
        {R"(<PARENT TYPE="String">Cash</PARENT>)", "PARENT", std::nullopt},
        {"<STATUS> 1 </STATUS>", "STATUS", "1"},
        {"<A>&lt;&gt;&apos;&quot;</A>", "A", "<>'&quot;"},
        {"<A>&amp;gt;</A>", "A", "&gt;"},
        {"<A> </A>", "A", std::nullopt},
        {"<A>open", "A", std::nullopt},
    };
    for (const auto& [text, tag, expected] : cases) {
        EXPECT_EQ(xml_child_text(text, tag), expected) << text;
    }
}

// The search stays within the first start tag and steps over quoted values, so neither a ">" nor a
// NAME= inside a value misleads it. Spaces, tabs and line breaks may surround the equals sign. The
// value is not trimmed, and it must have its closing quote, though the tag's own ">" may be
// absent.
TEST(XmlAttributeValue, ReadsOnlyTheStartTagWithTheNameMatchedWhole) {
    const TextReaderCase cases[] = {
        {R"(<LEDGER PARENTNAME="Group" NAME="Cash">)", "NAME", "Cash"},
        {R"(<LEDGER RESERVEDNAME="" NAME="Cash">)", "NAME", "Cash"},
        {R"(<LEDGER RESERVEDNAME="Reserved">)", "NAME", std::nullopt},
        {R"(<LEDGER RESERVEDNAME="Reserved"></LEDGER>)", "NAME", std::nullopt},
        {R"(<LEDGER><PARENT NAME="child"/></LEDGER>)", "NAME", std::nullopt},
        {R"(<LEDGER TYPE="x"><BILL NAME="child">t</BILL></LEDGER>)", "NAME", std::nullopt},
        {R"(<LEDGER>NAME="in the text"</LEDGER>)", "NAME", std::nullopt},
        {R"(text NAME="outside a tag" more)", "NAME", std::nullopt},
        {R"(<LEDGER NAME="">)", "NAME", ""},
        {R"(<LEDGER NAME=" Cash ">)", "NAME", " Cash "},
        {R"(<LEDGER NAME='single'>)", "NAME", "single"},
        {R"(<LEDGER NAME='it"s'>)", "NAME", "it\"s"},
        {R"(<LEDGER NAME = "spaced">)", "NAME", "spaced"},
        {"<LEDGER\n\tNAME\n=\t'tabbed'>", "NAME", "tabbed"},
        {R"(<LEDGER name="lower">)", "NAME", std::nullopt},
        {R"(<LEDGER NAME="first" NAME="second">)", "NAME", "first"},
        {R"(<LEDGER NOTE="a > b" NAME="after">)", "NAME", "after"},
        {R"(<LEDGER NOTE='x NAME="inside a value"'>)", "NAME", std::nullopt},
        {R"(<LEDGER NAME="empty tag"/>)", "NAME", "empty tag"},
        {R"(<LEDGER NAME="no close)", "NAME", std::nullopt},
        {R"(<LEDGER NAME="unterminated>)", "NAME", std::nullopt},
        {R"(<LEDGER NAME="opening only")", "NAME", "opening only"},
        {R"(<NAME>x</NAME>)", "NAME", std::nullopt},
        {R"(<LEDGER NAME="O&apos;Brien &amp; Co &quot;x&quot; &lt;y&gt; &#65;">)", "NAME",
         "O'Brien & Co &quot;x&quot; &lt;y&gt; &#65;"},
        {R"(<A NAME="&amp;apos;">)", "NAME", "&apos;"},
        {R"(<VOUCHER REMOTEID="r-1" VCHTYPE="Payment">)", "REMOTEID", "r-1"},
    };
    for (const auto& [text, name, expected] : cases) {
        EXPECT_EQ(xml_attribute_value(text, name), expected) << text;
        // Both readers must agree on whether the attribute is there. The text of the second one is
        // not compared here.
        EXPECT_EQ(xml_attribute_text(text, name).has_value(), expected.has_value()) << text;
    }
}

// Doubles the text instead of appending piece by piece: a handful of copies, so building
// the inputs costs next to nothing beside the scans under test.
std::string repeated(std::string_view piece, std::size_t times) {
    const std::size_t size = piece.size() * times;
    std::string out;
    out.reserve(size);
    out.append(piece.substr(0, size));
    // With a two-byte piece and five repeats the length goes 2, 4, 8 and then 10, as the last step
    // copies only the two bytes still needed. The copied prefix starts at a piece boundary, so the
    // pattern runs on unbroken.
    while (!out.empty() && out.size() < size) {
        out.append(out, 0, std::min(out.size(), size - out.size()));
    }
    return out;
}

// Inputs shaped to make a rescanning implementation quadratic: one that searches to the end
// again for every opener, or replaces references one at a time and shifts the rest of the
// text each time. At these sizes such a version takes many seconds; one pass takes
// milliseconds. The ";" searches run at memchr speed, so their openers carry filler to make
// the text long enough to show the difference.
TEST(XmlTextScanners, StayLinearOnHostileInput) {
    constexpr std::size_t times = 200'000;
    const std::string filler(16, '.');

    // There is no semicolon at all, so a version that looked for one from each opener would read
    // to the end 200,000 times.
    const std::string openers = repeated("&#" + filler, times);
    EXPECT_EQ(decode_numeric_char_refs(openers), openers);

    // Now each opener does find a semicolon, the same one at the far end. The dots keep the last
    // opener from being a number, so the text comes back unchanged.
    const std::string one_semicolon_at_the_end = repeated("&#1" + filler, times) + ";";
    EXPECT_EQ(decode_numeric_char_refs(one_semicolon_at_the_end), one_semicolon_at_the_end);

    // Without filler the openers sit close together; only the last one is complete, so just that
    // one is decoded.
    const std::string overlapping = repeated("&#1", times) + "&#65;";
    EXPECT_EQ(decode_numeric_char_refs(overlapping), repeated("&#1", times) + "A");

    // The number has 800,000 leading zeros and is still 65, so there can be no limit on the digits
    // of a reference. The openers after it have no semicolon.
    const std::string long_body = "&#" + repeated("0", 4 * times) + "65;" + repeated("&#x", times);
    EXPECT_EQ(decode_numeric_char_refs(long_body), "A" + repeated("&#x", times));

    // The trailing control is dropped and the space before it trimmed, while the unfinished
    // openers survive the decoding step.
    const std::string bare_openers = repeated("&#", times);
    EXPECT_EQ(normalize_tally_name(bare_openers + " \x04"), bare_openers);

    // No closing tag exists, so the first failed search has to end the scan instead of being
    // repeated for the next opener.
    EXPECT_TRUE(xml_tag_bodies(repeated(R"(<V A="1">)", times), "V").empty());
    EXPECT_TRUE(xml_plain_elements(repeated("<V>", times), "V").empty());
    // The first input never closes its start tag, and the second has no closing element. Both give
    // no value.
    EXPECT_EQ(xml_first_tag_text(repeated("<P", times), "P"), std::nullopt);
    EXPECT_EQ(xml_first_tag_text(repeated("<P>", times), "P"), std::nullopt);

    // Each reference shrinks to one character, so replacing in place would shift the remaining
    // text 400,000 times.
    EXPECT_EQ(xml_child_text("<P>" + repeated("&apos;&amp;", times) + "</P>", "P"),
              repeated("'&", times));
    EXPECT_EQ(xml_attribute_value(R"(<A NAME=")" + repeated("&apos;", times) + "\">", "NAME"),
              repeated("'", times));
}

}  // namespace
}  // namespace zorvane::tally
