/*
 * Compares the exact text of request fragments with literals: `written` hands a fresh writer to a
 * lambda, finishes it and returns the string. Cases mostly sit in tables walked by a loop, and
 * most loops stream a label or the input into the expectation so that a failing row can be told
 * apart. `written` itself expects the finish to succeed, so the refusal of bad bytes is tested
 * with a writer held by the test. The escaping and number functions need no writer and are called
 * directly.
 */
#include "tally_client/client/request_writer.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "tests/tally_client/client/request_test_support.h"

namespace zorvane::tally_client {
namespace {

using nlohmann::json;
using zorvane::testing::written;

// Both expected outputs stand beside one input because the two escapes differ only in the quotes:
// the full one also turns ' and " into entities, the minimal one leaves them.
struct EscapeCase {
    std::string input;
    std::string full;
    std::string minimal;
};

TEST(RequestWriterEscaping, FullEscapesFiveCharactersMinimalEscapesThree) {
    const EscapeCase cases[] = {
        {"Tom & Jerry's <b>", "Tom &amp; Jerry&apos;s &lt;b&gt;", "Tom &amp; Jerry's &lt;b&gt;"},
        {"say \"hi\"", "say &quot;hi&quot;", "say \"hi\""},
        // An entity already in the text is escaped once more, never left as it is.
        {"&lt;", "&amp;lt;", "&amp;lt;"},
        {"a\tb\nc", "a\tb\nc", "a\tb\nc"},
        {"नमस्ते & 東京", "नमस्ते &amp; 東京", "नमस्ते &amp; 東京"},
        {"", "", ""},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(escape_xml_full(c.input), c.full) << c.input;
        EXPECT_EQ(escape_xml_min(c.input), c.minimal) << c.input;
    }
}

TEST(RequestWriterElements, TextRawDateAndAttributeForms) {
    // Text elements use the full escape, so the apostrophe becomes &apos;. The map elements tested
    // further down use the minimal one and keep it.
    EXPECT_EQ(
        written([](RequestWriter& w) { write_xml_text_element(w, "X", "Tom & Jerry's <b>"); }),
        "<X>Tom &amp; Jerry&apos;s &lt;b&gt;</X>");
    // Empty text still writes the element, as a start and end tag pair. Leaving the element out is
    // up to the caller.
    EXPECT_EQ(written([](RequestWriter& w) { write_xml_text_element(w, "X", ""); }), "<X></X>");
    // The raw form copies its text unescaped, so the caller must pass finished XML. Here the
    // reference and the inner tag both come through as markup.
    EXPECT_EQ(written([](RequestWriter& w) { write_xml_raw_element(w, "X", "&#4; <Y/>"); }),
              "<X>&#4; <Y/></X>");
    EXPECT_EQ(
        written([](RequestWriter& w) { write_xml_date_element(w, "SVFROMDATE", "01-Apr-2024"); }),
        "<SVFROMDATE TYPE=\"Date\">01-Apr-2024</SVFROMDATE>");
    // The start call leaves the element open, so the matching end call has to follow. Attributes
    // keep the order of the array, and one with an empty value is still written.
    EXPECT_EQ(written([](RequestWriter& w) {
                  const std::array attributes{RequestAttribute{"NAME", "say \"hi\" & <go>"},
                                              RequestAttribute{"EMPTY", ""}};
                  write_xml_start_with_attributes(w, "C", attributes);
                  write_xml_end(w, "C");
              }),
              "<C NAME=\"say &quot;hi&quot; &amp; &lt;go&gt;\" EMPTY=\"\"></C>");
}

// `expected` is the whole output, so an empty string means that no element was written at all,
// which is different from "<X></X>".
struct MapElementCase {
    const char* label;
    json value;
    std::string expected;
};

// JSON doubles keep their fraction, so 1500.0 stays "1500.0", and they switch to an exponent at
// 1e16 above and for tiny values such as 1.5e-7 below. Arrays and objects become compact JSON that
// is then escaped. An array holding invalid UTF-8 still gives an empty element, while null, NaN
// and infinity give none.
TEST(RequestWriterMapElement, ValueTextEscapingAndCharacterReferences) {
    const MapElementCase cases[] = {
        {"minimal escape keeps quotes", "Tom & Jerry's <b> \"q\"",
         "<X>Tom &amp; Jerry's &lt;b&gt; \"q\"</X>"},
        // A value is the user's text or TallyPrime's, escaped whole: one that starts with a
        // character reference reaches TallyPrime as those characters, never as the
        // character it names (TallyPrime would read "&#4;" as its reserved mark).
        {"any-state reference", "&#4; Any", "<X>&amp;#4; Any</X>"},
        {"reference alone", "&#4;", "<X>&amp;#4;</X>"},
        {"hexadecimal and decimal run", "&#x4;&#10;", "<X>&amp;#x4;&amp;#10;</X>"},
        {"lone ampersand", "&", "<X>&amp;</X>"},
        {"bare prefix", "&#", "<X>&amp;#</X>"},
        {"ampersand after reference", "&#4; A & B", "<X>&amp;#4; A &amp; B</X>"},
        {"markup after reference", "&#4;</X><INJECTED/>",
         "<X>&amp;#4;&lt;/X&gt;&lt;INJECTED/&gt;</X>"},
        {"no semicolon", "&#4 Any", "<X>&amp;#4 Any</X>"},
        {"no digits", "&#; Any", "<X>&amp;#; Any</X>"},
        {"letter in decimal", "&#4x; Any", "<X>&amp;#4x; Any</X>"},
        {"beyond Unicode", "&#1114112;", "<X>&amp;#1114112;</X>"},
        {"upper-case X is not XML", "&#X41;", "<X>&amp;#X41;</X>"},
        {"true", true, "<X>true</X>"},
        {"false", false, "<X>false</X>"},
        {"integer", 12, "<X>12</X>"},
        {"negative integer", -7, "<X>-7</X>"},
        {"largest unsigned", std::numeric_limits<std::uint64_t>::max(),
         "<X>18446744073709551615</X>"},
        {"whole double", 1500.0, "<X>1500.0</X>"},
        {"zero double", 0.0, "<X>0.0</X>"},
        {"negative double", -250.5, "<X>-250.5</X>"},
        {"shortest digits", 0.1, "<X>0.1</X>"},
        {"amount a float gets wrong", 12345678.91, "<X>12345678.91</X>"},
        {"small plain", 1e-5, "<X>0.00001</X>"},
        {"tiny", 1.5e-7, "<X>1.5e-7</X>"},
        {"huge", 1e20, "<X>1e+20</X>"},
        {"threshold", 1e16, "<X>1e+16</X>"},
        {"just below threshold", 9999999999999998.0, "<X>9999999999999998.0</X>"},
        {"string", "plain", "<X>plain</X>"},
        {"empty string", "", "<X></X>"},
        {"array as compact JSON", json::array({"a", "b&c"}), "<X>[\"a\",\"b&amp;c\"]</X>"},
        {"object as compact JSON", json{{"k", "<v>"}}, "<X>{\"k\":\"&lt;v&gt;\"}</X>"},
        {"array that is not JSON text", json::array({std::string("\xff")}), "<X></X>"},
        {"null", nullptr, ""},
        {"not a number", std::nan(""), ""},
        {"infinity", std::numeric_limits<double>::infinity(), ""},
    };
    for (const MapElementCase& c : cases) {
        EXPECT_EQ(written([&](RequestWriter& w) { write_map_element(w, "X", c.value); }),
                  c.expected)
            << c.label;
    }
}

TEST(RequestWriterMapElement, MapFieldWritesOnlyPresentMembers) {
    // B is present but null and C is absent; both must write nothing.
    const json map{{"A", "x"}, {"B", nullptr}};
    EXPECT_EQ(written([&](RequestWriter& w) {
                  write_map_field(w, map, "A");
                  write_map_field(w, map, "B");
                  write_map_field(w, map, "C");
                  // A value that is not an object counts as having no members, so the call writes
                  // nothing instead of failing.
                  write_map_field(w, json("not an object"), "A");
              }),
              "<A>x</A>");
}

// An array repeats the element name for each item instead of wrapping the items, at any depth
// shown: [[1,2],[3]] gives three N siblings. An empty array therefore gives no N, while an object
// gives one N even when its members are all null.
TEST(RequestWriterJsonElements, TreesFlattenArraysAndSkipNulls) {
    struct Case {
        const char* label;
        json value;
        std::string expected;
    };
    const Case cases[] = {
        {"fetch list", json{{"FETCH", {"NAME", "PARENT"}}},
         "<N><FETCH>NAME</FETCH><FETCH>PARENT</FETCH></N>"},
        {"array of arrays", json::array({json::array({1, 2}), json::array({3})}),
         "<N>1</N><N>2</N><N>3</N>"},
        {"object of nulls", json{{"a", nullptr}, {"b", nullptr}}, "<N></N>"},
        {"empty object", json::object(), "<N></N>"},
        {"empty array", json::array(), ""},
        {"scalar", "a<b", "<N>a&lt;b</N>"},
        {"null", nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written([&](RequestWriter& w) { write_json_element(w, "N", c.value); }),
                  c.expected)
            << c.label;
    }
}

TEST(RequestWriterJsonElements, ChildrenOfObjectsAndArraysOnly) {
    struct Case {
        const char* label;
        json value;
        std::string expected;
    };
    // With no outer name to use, scalars write nothing. The first row lists B before A but expects
    // A first, because nlohmann's default object type keeps its keys sorted.
    const Case cases[] = {
        {"object", json{{"B", {2, 3}}, {"A", 1}}, "<A>1</A><B>2</B><B>3</B>"},
        {"array of objects", json::array({json{{"A", 1}}, json{{"B", 2}}}), "<A>1</A><B>2</B>"},
        {"string", "text", ""},
        {"number", 5, ""},
        {"null", nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written([&](RequestWriter& w) { write_json_children(w, c.value); }), c.expected)
            << c.label;
    }
}

TEST(RequestWriterCurrentCompany, TrimmedFullyEscapedOrNothing) {
    struct Case {
        std::optional<std::string_view> company;
        std::string expected;
    };
    // Trimming covers Unicode spaces too: the second row has an ideographic space in front and a
    // no-break space behind. A name that is blank after trimming is treated like no name, so no
    // element appears.
    const Case cases[] = {
        {"  ACME Traders  ", "<SVCURRENTCOMPANY>ACME Traders</SVCURRENTCOMPANY>"},
        {"\u3000ACME\u00A0", "<SVCURRENTCOMPANY>ACME</SVCURRENTCOMPANY>"},
        {"A&B", "<SVCURRENTCOMPANY>A&amp;B</SVCURRENTCOMPANY>"},
        {"O'Neil \"Co\"", "<SVCURRENTCOMPANY>O&apos;Neil &quot;Co&quot;</SVCURRENTCOMPANY>"},
        {"   ", ""},
        {"", ""},
        {std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written([&](RequestWriter& w) { write_current_company(w, c.company); }),
                  c.expected)
            << c.company.value_or("<none>");
    }
}

TEST(RequestWriterFinish, RefusesTextThatIsNotUtf8) {
    // The writer is held here because `written` would fail the test on a refused finish. The byte
    // E9 opens a three-byte UTF-8 sequence that never continues; writing it reports nothing, and
    // the error comes from the finish.
    RequestWriter writer;
    write_xml_text_element(writer, "NAME", "Caf\xe9");
    const auto text = finish_xml_string(std::move(writer));
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().kind, TallySdkErrorKind::Xml);
    EXPECT_EQ(describe_tally_error(text.error()), "XML error: request text is not valid UTF-8");
}

// Unlike the JSON doubles above, whole values lose their ".0" and large or tiny ones are spelled
// out: 1e20 is written as a 1 and twenty zeros, not as "1e+20".
TEST(RequestWriterNumbers, PlainDecimalHasNoExponentAndNoFractionOnWholeValues) {
    const std::pair<double, std::string> cases[] = {
        {18.0, "18"},
        {0.25, "0.25"},
        {50000.0, "50000"},
        {12.5, "12.5"},
        {1e20, "100000000000000000000"},
        {-3.0, "-3"},
        {99.99, "99.99"},
        {1234567.89, "1234567.89"},
        {1e-7, "0.0000001"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(format_plain_decimal(value), expected);
    }
}

}  // namespace
}  // namespace zorvane::tally_client
