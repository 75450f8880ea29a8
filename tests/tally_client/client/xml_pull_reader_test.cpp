/*
 * Checks a pull reader that hands out one XML event per call, a scanner for the attributes inside
 * a tag, and the decoding of references in text. The reader's main cases are rows of one shared
 * table, and events_of turns the events of an input into a short string, so a failing row shows
 * the whole sequence. The table is run twice: against the expected strings, and to hold next_tag()
 * to what next() reports. References stay raw in the reader's events, so decoding has its own
 * test.
 */
#include "tally_client/client/xml_pull_reader.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tally_client/client/xml_references.h"

namespace zorvane::tally_client {
namespace {

// How events_of reads: every event with next(), next()'s events without the texts, or
// next_tag().
enum class Reading { Everything, EverythingButTexts, TagsOnly };

// Every event of the input in a compact form: "<A>" start, "</A>" end, "<A/>" empty tag,
// "'x'" text, "#" end of document, "!N" a fault at byte N.
std::string events_of(std::string_view input, Reading reading = Reading::Everything) {
    XmlPullReader reader(input);
    std::string out;
    // The limit turns a reader that stops moving forward into a failed comparison with "(runaway)"
    // instead of a test that hangs. Skipped texts count against the 1000 too.
    for (int guard = 0; guard < 1000; ++guard) {
        const XmlEvent event = reading == Reading::TagsOnly ? reader.next_tag() : reader.next();
        // The skip comes before the separator is added; after it, a dropped text would leave a
        // double space and the result would differ from what next_tag() gives.
        if (reading == Reading::EverythingButTexts && event.kind == XmlEventKind::Text) {
            continue;
        }
        if (!out.empty()) {
            out += ' ';
        }
        switch (event.kind) {
            case XmlEventKind::StartTag:
                out += "<" + std::string(event.name) + ">";
                break;
            case XmlEventKind::EndTag:
                out += "</" + std::string(event.name) + ">";
                break;
            case XmlEventKind::EmptyTag:
                out += "<" + std::string(event.name) + "/>";
                break;
            case XmlEventKind::Text:
                out += "'" + std::string(event.text) + "'";
                break;
            case XmlEventKind::EndOfDocument:
                // The end of the document and a fault both end the reading, so they return at
                // once; only a fault shows its offset.
                return out + "#";
            case XmlEventKind::Fault:
                return out + "!" + std::to_string(event.offset);
        }
    }
    return out + "(runaway)";
}

struct EventsCase {
    const char* why;
    std::string input;
    std::string expected;
};

const std::vector<EventsCase>& event_cases() {
    // Fault offsets count bytes from 0: in "<A><B>x</A></B>" the tags take bytes 0 to 5 and the
    // text byte 6, so the wrong end tag is at 7. A stray '<' inside a tag is reported at its own
    // place, byte 3 of "<A <B>", not at the start of the tag. Input that ends inside markup is a
    // fault, but input that ends in text with elements still open is a plain end of document.
    static const std::vector<EventsCase> cases = {
        {"empty input", "", "#"},
        {"only white space", " \r\n\t", "#"},
        {"element with text", "<A>1</A>", "<A> '1' </A> #"},
        {"outer XML white space is dropped, inner kept", "<A> \n x  y \t</A>", "<A> 'x  y' </A> #"},
        {"other Unicode white space is kept", "<A>\u00A0x</A>", "<A> '\u00A0x' </A> #"},
        {"empty-element tag is one event", "<A><B/><C NAME=\"x\" /></A>", "<A> <B/> <C/> </A> #"},
        {"start and end are not an empty element", "<A></A>", "<A> </A> #"},
        {"end tag name may end with white space", "<A>x</A \n>", "<A> 'x' </A> #"},
        {"names compare as exact bytes", "<a>x</A>", "<a> 'x' !4"},
        {"mismatched end tag", "<A><B>x</A></B>", "<A> <B> 'x' !7"},
        // End tags are compared in words by the length of the open name: a byte that
        // differs at either end or in the middle of each length is found.
        {"end tag of three bytes, last differs", "<ABC>x</ABD>", "<ABC> 'x' !6"},
        {"end tag of five bytes, middle differs", "<ABCDE>x</ABXDE>", "<ABCDE> 'x' !8"},
        {"end tag of seven bytes, first differs", "<ABCDEFG>x</XBCDEFG>", "<ABCDEFG> 'x' !10"},
        {"end tag of eleven bytes, middle differs", "<ABCDEFGHIJK>x</ABCDEXGHIJK>",
         "<ABCDEFGHIJK> 'x' !14"},
        {"end tag of sixteen bytes, last differs", "<ABCDEFGHIJKLMNOP>x</ABCDEFGHIJKLMNOX>",
         "<ABCDEFGHIJKLMNOP> 'x' !19"},
        {"end tag of twenty bytes, middle differs",
         "<ABCDEFGHIJKLMNOPQRST>x</ABCDEFGHIJXLMNOPQRST>", "<ABCDEFGHIJKLMNOPQRST> 'x' !23"},
        {"end tags of every length match", "<ABC><ABCDEFG><ABCDEFGHIJKLMNOPQRST/></ABCDEFG></ABC>",
         "<ABC> <ABCDEFG> <ABCDEFGHIJKLMNOPQRST/> </ABCDEFG> </ABC> #"},
        {"end tag with nothing open", "</A>", "!0"},
        {"text after an end tag", "<A><B>1</B>2</A>", "<A> <B> '1' </B> '2' </A> #"},
        {"text at the top level and several roots", "x<A/>y<B></B>", "'x' <A/> 'y' <B> </B> #"},
        {"comment splits a text and is not validated", "<A>a<!-- b -- c -->d</A>",
         "<A> 'a' 'd' </A> #"},
        {"CDATA is passed over", "<A>a<![CDATA[<x>]]>b</A>", "<A> 'a' 'b' </A> #"},
        {"declaration, instruction and DOCTYPE are passed over",
         "<?xml version=\"1.0\"?><!DOCTYPE E [<!ENTITY x \"<>\">]><?pi x?><E/>", "<E/> #"},
        {"'>' inside a quoted attribute does not end the tag", "<A B=\"1>2\" C='>'>t</A>",
         "<A> 't' </A> #"},
        {"input ends inside a start tag", "<A>1</A><B NAME=\"x", "<A> '1' </A> !8"},
        {"input ends inside an end tag", "<A>1</A", "<A> '1' !4"},
        {"input ends after '<'", "<A>1<", "<A> '1' !4"},
        {"input ends inside a text with elements open", "<A><B>12", "<A> <B> '12' #"},
        {"input ends inside a comment", "<A><!-- x", "<A> !3"},
        {"stray '<' inside a tag", "<A <B>", "!3"},
        {"a tag without a name", "<A>< B></A>", "<A> !3"},
        {"unknown markup after <!", "<!X>", "!0"},
        {"references are not replaced by the tokenizer", "<A>&#4; Any &amp;</A>",
         "<A> '&#4; Any &amp;' </A> #"},
        {"'>' in text is plain text", "<A>a > b</A>", "<A> 'a > b' </A> #"},
        {"slash before '>' after attributes makes an empty tag", "<A X='1'/>", "<A/> #"},
    };
    return cases;
}

TEST(XmlPullReader, ReportsTheEventsTheReadersActOn) {
    for (const auto& [why, input, expected] : event_cases()) {
        EXPECT_EQ(events_of(input), expected) << why;
    }
}

// Passing over texts changes nothing else: the same tags, stack and faults, at the same
// offsets, as reading every event and dropping the texts.
TEST(XmlPullReader, NextTagGivesTheTagsAndFaultsThatNextGives) {
    // The expected strings are not used here: both sides come from the reader, so a row checks
    // that the two ways agree, while the test above checks next() itself.
    for (const auto& [why, input, expected] : event_cases()) {
        EXPECT_EQ(events_of(input, Reading::TagsOnly),
                  events_of(input, Reading::EverythingButTexts))
            << why;
    }
    // Switching between the two in the middle of a document.
    XmlPullReader reader("<A>x<B>y</B>z<C>w</C></A>");
    EXPECT_EQ(reader.next_tag().name, "A");
    EXPECT_EQ(reader.next().text, "x");
    EXPECT_EQ(reader.next_tag().name, "B");
    // The text "y" lies before </B> and is passed over, so the end tag comes at once; next() then
    // picks up right after it with "z".
    EXPECT_EQ(reader.next_tag().kind, XmlEventKind::EndTag);
    EXPECT_EQ(reader.next().text, "z");
    EXPECT_EQ(reader.next_tag().name, "C");
    EXPECT_EQ(reader.open_elements().size(), 2u);
    EXPECT_EQ(reader.next_tag().name, "C");
    EXPECT_EQ(reader.next_tag().name, "A");
    EXPECT_EQ(reader.next_tag().kind, XmlEventKind::EndOfDocument);
    EXPECT_EQ(reader.next().kind, XmlEventKind::EndOfDocument);
}

TEST(XmlPullReader, KeepsTheOpenElementsAndNamesTheFault) {
    XmlPullReader reader("<A><B><C/>x</B></A><D>");
    std::vector<std::size_t> depths;
    for (XmlEvent event = reader.next(); event.kind != XmlEventKind::EndOfDocument;
         event = reader.next()) {
        depths.push_back(reader.open_elements().size());
    }
    // An element counts as open from the event of its start tag and no longer at the event of its
    // end tag. <C/> is not kept on the stack, so its event still sees the 2 of A and B. After </A>
    // the depth is 0, then <D> makes it 1, and leaving D open is no fault.
    EXPECT_EQ(depths, (std::vector<std::size_t>{1, 2, 2, 2, 1, 0, 1}));
    EXPECT_FALSE(reader.fault().has_value());

    XmlPullReader faulty("<ENVELOPE><A>1</B>");
    XmlEvent event = faulty.next();
    while (event.kind != XmlEventKind::Fault) {
        event = faulty.next();
    }
    ASSERT_TRUE(faulty.fault().has_value());
    // <ENVELOPE> takes bytes 0 to 9, <A> bytes 10 to 12 and the text byte 13, so the end tag
    // begins at 14.
    EXPECT_EQ(faulty.fault()->offset, 14u);
    EXPECT_EQ(faulty.fault()->description, "end tag </B> does not match the open element <A>");
    // Once faulty, the reader stays at the fault.
    EXPECT_EQ(faulty.next().kind, XmlEventKind::Fault);
}

TEST(XmlPullReader, ReadsDeepNestingWithoutRecursion) {
    // Deep enough that a reader using one call frame per open element would be likely to exhaust a
    // usual thread stack.
    constexpr int depth = 200000;
    std::string input;
    for (int i = 0; i < depth; ++i) {
        input += "<L>";
    }
    input += "x";
    for (int i = 0; i < depth; ++i) {
        input += "</L>";
    }
    XmlPullReader reader(input);
    std::size_t deepest = 0;
    int events = 0;
    for (XmlEvent event = reader.next(); event.kind != XmlEventKind::EndOfDocument;
         event = reader.next()) {
        // This must stop the test: a faulty reader repeats its fault and does not reach the end of
        // the document, so with EXPECT_NE the loop would not finish.
        ASSERT_NE(event.kind, XmlEventKind::Fault);
        deepest = std::max(deepest, reader.open_elements().size());
        ++events;
    }
    EXPECT_EQ(deepest, static_cast<std::size_t>(depth));
    // 200000 start tags, one text and 200000 end tags make 400001 events.
    EXPECT_EQ(events, 2 * depth + 1);
}

TEST(XmlAttributeScanner, VisitsAttributesInOrderAndPassesOverMalformedOnes) {
    struct Case {
        std::string attributes;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // A name without a value, an unquoted value and a value without a name are passed over, and
    // the good pair after them is still found. A value whose quote is not closed yields nothing. A
    // repeated name is reported twice in order, so choosing between the two is left to the caller.
    const Case cases[] = {
        {"", {}},
        {" NAME=\"a\" PARENT='b'", {{"NAME", "a"}, {"PARENT", "b"}}},
        {" NAME = \"spaced\"", {{"NAME", "spaced"}}},
        {" BROKEN NAME=\"x\"", {{"NAME", "x"}}},
        {" A=unquoted NAME=\"x\"", {{"NAME", "x"}}},
        {" =\"v\" NAME=\"x\"", {{"NAME", "x"}}},
        {" NAME=\"x", {}},
        {" NAME=\"a\" NAME=\"b\"", {{"NAME", "a"}, {"NAME", "b"}}},
        {" ACTION=\"Create\" /", {{"ACTION", "Create"}}},
        {" V=\"it's\"", {{"V", "it's"}}},
    };
    for (const auto& [attributes, expected] : cases) {
        XmlAttributeScanner scanner(attributes);
        std::vector<std::pair<std::string, std::string>> seen;
        while (const auto attribute = scanner.next()) {
            seen.emplace_back(attribute->name, attribute->value);
        }
        EXPECT_EQ(seen, expected) << attributes;
    }
}

TEST(DecodeXmlText, ReplacesEntitiesAndEveryCharacterReference) {
    struct Case {
        std::string raw;
        std::optional<std::string> expected;
    };
    // Numeric references may name code points that XML 1.0 forbids, such as 0 and 4, but not
    // surrogates or values above 0x10FFFF. Decimal 8377 and hexadecimal 20B9 are the same
    // character. The twenty nines are more than 64 bits can hold, so a number that wraps round
    // would show up here. One bad reference makes the whole text fail, so "a & b; c" gives no
    // result instead of a partly decoded one.
    const Case cases[] = {
        {"plain", "plain"},
        {"A &amp; B &lt;&gt; &quot;&apos;", "A & B <> \"'"},
        {"&#4; Any", "\x04 Any"},
        {"&#x4; &#x20B9;&#8377;", std::string("\x04 \u20B9\u20B9")},
        {"&#0;", std::string(1, '\0')},
        {"&#x10FFFF;", "\U0010FFFF"},
        {"&#x110000;", std::nullopt},
        {"&#xD800;", std::nullopt},
        {"&#99999999999999999999;", std::nullopt},
        {"&#;", std::nullopt},
        {"&#x;", std::nullopt},
        {"&#12a;", std::nullopt},
        {"&#X41;", std::nullopt},
        {"&nbsp;", std::nullopt},
        {"AT&T", std::nullopt},
        {"a & b; c", std::nullopt},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(decode_xml_text(raw), expected) << raw;
    }
}

}  // namespace
}  // namespace zorvane::tally_client
