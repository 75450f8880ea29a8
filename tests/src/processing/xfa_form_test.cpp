// The XFA form reader: the texts' rules as tables (XfaFormText), and the packet walk
// through the real helper on PDFs the tests write (XfaFormHelper), hostile ones included.
#include <chrono>
#include <string>
#include <vector>

#include <zlib.h>

#include <gtest/gtest.h>

#include "src/processing/pdf_helper_answer.h"
#include "src/processing/pdf_text_sources.h"
#include "src/processing/xfa_form_text.h"
#include "tests/src/processing/test_pdfs.h"

namespace zorvane::processing {
namespace {

PdfHelperSettings helper() { return {ZORVANE_PDF_HELPER, {}}; }

std::string utf16(std::string_view ascii, bool little_endian) {
    std::string out = little_endian ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
    for (const char c : ascii) {
        if (little_endian) {
            out += c;
            out += '\0';
        } else {
            out += '\0';
            out += c;
        }
    }
    return out;
}

std::string deflate(const std::string& bytes) {
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9);
    out.resize(size);
    return out;
}

std::string stream_object(const std::string& bytes, bool flate = false) {
    const std::string data = flate ? deflate(bytes) : bytes;
    return "<< /Length " + std::to_string(data.size()) + (flate ? " /Filter /FlateDecode" : "") +
           " >>\nstream\n" + data + "\nendstream";
}

// A one-page form whose page shows `page_text`, with the AcroForm dictionary as the first
// extra object (number 7) and `objects` after it (8, 9, ...); `xfa` is the XFA entry.
std::string form_pdf(const std::string& xfa, const std::vector<std::string>& objects,
                     const std::string& page_text = "Please wait...") {
    testing::PdfDocumentSpec spec;
    spec.pages = {testing::text_page(page_text)};
    spec.catalog_entries = "/AcroForm 7 0 R";
    spec.extra_objects.push_back("<< /Fields [] /XFA " + xfa + " >>");
    spec.extra_objects.insert(spec.extra_objects.end(), objects.begin(), objects.end());
    return testing::write_test_pdf(spec);
}

std::optional<std::string> helper_form_text(const std::string& pdf) {
    const auto answer = run_pdf_helper_job(helper(), "xfa", pdf);
    EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error().reason);
    if (!answer || !answer->xfa_text) {
        return std::nullopt;
    }
    EXPECT_TRUE(answer->xfa_text->has_value());
    return answer->xfa_text->has_value() ? **answer->xfa_text : std::nullopt;
}

const std::string datasets_xml =
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
    "<CompanyName>ACME Private Limited</CompanyName><Count>7</Count><Pin>12345</Pin>"
    "</form1></xfa:data></xfa:datasets>";

TEST(XfaFormText, PacketsAreFiledByNameOrContent) {
    struct Case {
        std::string name;
        std::optional<std::string> packet_name;
        std::string bytes;
        std::size_t datasets;
        std::size_t templates;
    };
    const std::vector<Case> cases = {
        {"named xfa", "xfa", "<a/>", 1, 0},
        {"named data", "data", "<a/>", 1, 0},
        {"dataset inside the name", "mydatasets2", "<a/>", 1, 0},
        {"named template", "template", "<a/>", 0, 1},
        {"Template with a capital T", "Template", "<a/>", 0, 0},
        {"another name", "config", "<xfa:datasets/>", 0, 0},
        {"UTF-8 without <", "datasets", "no markup here", 0, 0},
        {"UTF-16LE without <", "datasets", utf16("ACME", true), 1, 0},
        {"UTF-16BE", "datasets", utf16("<a>B</a>", false), 1, 0},
        {"unnamed template", std::nullopt, "<t xmlns=\"http://www.xfa.org/schema/XFA-TEMPLATE/3.0/\"/>", 0, 1},
        {"unnamed datasets", std::nullopt, "<XFA:DATASETS/>", 1, 0},
        {"unnamed with a GSTIN", std::nullopt, "<root><GSTIN>x</GSTIN></root>", 1, 0},
        {"unnamed other", std::nullopt, "<root/>", 0, 0},
    };
    for (const auto& row : cases) {
        XfaPackets packets;
        classify_xfa_packet(row.packet_name, row.bytes, packets);
        EXPECT_EQ(packets.datasets.size(), row.datasets) << row.name;
        EXPECT_EQ(packets.templates.size(), row.templates) << row.name;
    }
    XfaPackets packets;
    // An odd last byte is ignored.
    classify_xfa_packet("datasets", utf16("<a>\xE9", true) + "A", packets);
    ASSERT_EQ(packets.datasets.size(), 1u);
    EXPECT_EQ(packets.datasets[0], "<a>\u00e9");
}

TEST(XfaFormText, FieldLinesFollowTheWalkRules) {
    struct Case {
        std::string name;
        std::string xml;
        std::string lines;
    };
    const std::string blob(80, 'Q');
    const std::vector<Case> cases = {
        {"leaves ACME, 7, 12345", datasets_xml, "CompanyName: ACME Private Limited\nPin: 12345"},
        {"skipped subtrees and reading resumed",
         "<form><Script><x><y>secret value</y></x></Script><name>Anna</name>"
         "<CALCULATE>sum of all</CALCULATE><BindItems><i>quux</i></BindItems><city>Pune</city></form>",
         "name: Anna\ncity: Pune"},
        {"a repeated line", "<a><n>Same</n><n>Same</n><m>Same</m></a>", "n: Same\nm: Same"},
        {"text outside every element", "loose words<a>inside</a>", "value: loose words\na: inside"},
        {"several roots", "<a>one</a><b>two</b>", "a: one\nb: two"},
        {"a value over several lines stays on its field's line",
         "<addr>12 Main St \r\n   Pune\n\n411001</addr><b>x\ry</b>", "addr: 12 Main St Pune 411001\nb: x y"},
        {"a mismatched end tag keeps the earlier lines", "<a><b>one</b><c>two</d><e>three</e></a>",
         "b: one\nc: two"},
        {"references", "<a>A &amp; B &#x41;&#66;</a><b>&nosuch; x</b>", "a: A & B AB"},
        {"CDATA, comments and instructions give nothing",
         "<a><![CDATA[hidden]]><!-- note --><?pi x?>shown</a>", "a: shown"},
        {"captions, scripts and blobs dropped",
         "<a>Text Field</a><b>this.rawValue = 1</b><c>" + blob + "</c><d>" + blob + " x</d>",
         "d: " + blob + " x"},
        {"a value of 25,001 bytes dropped", "<a>" + std::string(25001, 'w') + " </a><b>kept</b>", "b: kept"},
        {"an empty local name falls back to the element below", "<a><p:>text</p:></a>", "a: text"},
        {"an entity bomb costs nothing",
         "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]><a>&lol2;</a><b>ok</b>",
         "b: ok"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(xfa_xml_field_lines(row.xml), row.lines) << row.name;
    }
    EXPECT_TRUE(is_skipped_xfa_element("ImageEdit"));
    EXPECT_FALSE(is_skipped_xfa_element("images"));
}

TEST(XfaFormText, DeepNestingIsWalkedWithoutRecursion) {
    std::string xml;
    for (int depth = 0; depth < 200000; ++depth) {
        xml += "<d>";
    }
    xml += "deep value";
    EXPECT_EQ(xfa_xml_field_lines(xml), "d: deep value");
}

TEST(XfaFormText, TheTextIsCutByCharactersAndTheFormsNamed) {
    // A line of exactly `limit` characters with a two-byte character at the cut.
    const std::string head = "v: ";
    std::string words;
    while (words.size() < 20000 - head.size() - 1) {
        words += words.size() % 10 == 9 ? ' ' : 'x';
    }
    const std::string value_20000 = words + "\u00e9";
    XfaPackets exact;
    exact.datasets = {"<v>" + value_20000 + "</v>"};
    EXPECT_EQ(compose_xfa_form_text(exact, "", 20000), head + value_20000);
    XfaPackets longer;
    longer.datasets = {"<v>" + value_20000 + "\u00e9</v>"};
    EXPECT_EQ(compose_xfa_form_text(longer, "", 20000), head + value_20000);

    // Many lines: the walk stops early, and the cut is the same as over the whole text.
    XfaPackets many;
    std::string xml = "<f>";
    std::string all_lines;
    for (int line = 0; line < 500; ++line) {
        xml += "<n" + std::to_string(line) + ">value " + std::to_string(line) + "</n" + std::to_string(line) + ">";
        all_lines += (line > 0 ? "\n" : "") + ("n" + std::to_string(line)) + ": value " + std::to_string(line);
    }
    many.datasets = {xml + "</f>"};
    many.templates = {"<t>design</t>"};
    EXPECT_EQ(compose_xfa_form_text(many, "", 50), all_lines.substr(0, 50));
    EXPECT_EQ(xfa_xml_field_lines(many.datasets[0]), all_lines);

    XfaPackets both;
    both.datasets = {"<f><Form>Inc-33 and INC-34 filed</Form></f>"};
    EXPECT_EQ(compose_xfa_form_text(both, "", 20000),
              "Document type: Articles of Association (MCA e-AoA, FORM INC-34 / INC-31).\n"
              "Document type: Memorandum of Association (MCA e-MoA / SPICe, FORM INC-33).\n\n"
              "Form: Inc-33 and INC-34 filed");

    // The longest datasets packet (the last of equal ones), then the template's lines.
    XfaPackets several;
    several.datasets = {"<a>first</a>", "<b>short</b>", "<a>later</a>"};
    several.templates = {"<t>design</t>"};
    EXPECT_EQ(compose_xfa_form_text(several, "", 20000), "a: later\nt: design");
    EXPECT_EQ(compose_xfa_form_text(XfaPackets{}, "no form here", 20000), std::nullopt);
}

TEST(XfaFormText, RawDatasetsAreFoundInTheBytes) {
    EXPECT_EQ(find_raw_xfa_datasets("x<datasets><a>1</a></datasets>y<xfa:datasets><b>2</b></xfa:datasets>z"),
              "<xfa:datasets><b>2</b></xfa:datasets>");
    EXPECT_EQ(find_raw_xfa_datasets("x<datasets><a>1</a></datasets>y"), "<datasets><a>1</a></datasets>");
    EXPECT_EQ(find_raw_xfa_datasets("<xfa:data><a>1</a>"), "<xfa:data><a>1</a>");
    EXPECT_EQ(find_raw_xfa_datasets("nothing"), std::nullopt);
}

TEST(XfaFormHelper, ArrayOfNameAndStreamPairs) {
    const std::string pdf = form_pdf(
        "[(preamble) 8 0 R (template) 9 0 R (datasets) 10 0 R (postamble) 11 0 R]",
        {stream_object("<xdp><o>preamble text</o></xdp>"), stream_object("<t><Caption>Designed caption</Caption></t>"),
         stream_object(datasets_xml, true), stream_object("<xfa:datasets><z>postamble text</z></xfa:datasets>")});
    EXPECT_EQ(helper_form_text(pdf),
              "CompanyName: ACME Private Limited\nPin: 12345\nCaption: Designed caption");
}

TEST(XfaFormHelper, NamesAndSingleStreams) {
    // Names as PDF names, "xfa" counting as datasets; a UTF-16 packet; a lone stream.
    EXPECT_EQ(helper_form_text(form_pdf("[/xfa 8 0 R /Template 9 0 R]",
                                        {stream_object(utf16(datasets_xml, true)),
                                         stream_object("<t><c>ignored</c></t>")})),
              "CompanyName: ACME Private Limited\nPin: 12345");
    EXPECT_EQ(helper_form_text(form_pdf("8 0 R", {stream_object(datasets_xml, true)})),
              "CompanyName: ACME Private Limited\nPin: 12345");
    EXPECT_EQ(helper_form_text(form_pdf("8 0 R", {"[(data) 9 0 R]", stream_object(utf16(datasets_xml, false))})),
              "CompanyName: ACME Private Limited\nPin: 12345");
}

TEST(XfaFormHelper, RawDatasetsWithoutAnAcroForm) {
    testing::PdfDocumentSpec spec;
    spec.pages = {testing::text_page("Please wait...")};
    spec.extra_objects = {stream_object(datasets_xml)};
    EXPECT_EQ(helper_form_text(testing::write_test_pdf(spec)),
              "CompanyName: ACME Private Limited\nPin: 12345");
    EXPECT_EQ(helper_form_text(testing::pdf_of_pages({testing::text_page("Plain page")})), std::nullopt);
    EXPECT_EQ(helper_form_text("not a PDF at all"), std::nullopt);
}

TEST(XfaFormHelper, UsableTextNeedsFortyCharacters) {
    // "v: " and the value: 39 characters, then 40.
    const auto pdf_of = [](std::size_t value_chars) {
        return form_pdf("[(datasets) 8 0 R]",
                        {stream_object("<v>" + std::string(value_chars, 'k') + "</v>")});
    };
    const auto short_text = extract_xfa_form_text(helper(), pdf_of(36));
    EXPECT_EQ(short_text.text, std::nullopt);
    EXPECT_FALSE(short_text.helper_failure.has_value());
    const auto long_text = extract_xfa_form_text(helper(), pdf_of(37));
    EXPECT_EQ(long_text.text, "v: " + std::string(37, 'k'));
}

TEST(XfaFormHelper, HostilePacketsAreBounded) {
    // A Flate bomb: 64 MiB of zeros in some 64 KB, twice the 32 MiB cap.
    const std::string bomb = deflate(std::string(64u << 20, '\0'));
    const std::string bomb_stream =
        "<< /Length " + std::to_string(bomb.size()) + " /Filter /FlateDecode >>\nstream\n" + bomb + "\nendstream";
    const std::string laughs =
        "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "<xfa:datasets><v>&d;</v></xfa:datasets>";
    const auto started = std::chrono::steady_clock::now();
    const auto bombed = extract_xfa_form_text(
        helper(), form_pdf("[(datasets) 8 0 R (template) 9 0 R]", {bomb_stream, stream_object(laughs)}));
    EXPECT_FALSE(bombed.helper_failure.has_value())
        << (bombed.helper_failure ? bombed.helper_failure->reason : "");
    EXPECT_EQ(bombed.text, std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

}  // namespace
}  // namespace zorvane::processing
