// The analyser's full conversion through the real helper on generated PDFs, and
// `pdf_parse_preview` run as `zorvane call` runs it: the three steps side by side, each
// failing on its own, and the paths it refuses before any step runs.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/processing/chosen_file.h"
#include "src/processing/pdf_helper_answer.h"
#include "src/processing/pdf_preview.h"
#include "src/util/base64.h"
#include "tests/src/processing/test_pdfs.h"
#include "tests/support/command_fixture.h"
#include "tests/support/file_text.h"

namespace zorvane::processing {
namespace {

using namespace std::chrono_literals;
using testing::PdfPageSpec;

// The settings name no set of warm jobs, so each job starts the helper program itself.
PdfHelperSettings helper() { return {ZORVANE_PDF_HELPER, {}}; }

// Unwraps three layers: whether the helper answered, whether the answer holds a conversion, and
// whether that conversion succeeded. A failure at any layer is recorded against the running test
// and an empty conversion comes back, so the caller's own checks still run and fail too.
PdfConversion convert(const std::string& pdf) {
    const auto answer = run_pdf_helper_job(helper(), "convert", pdf);
    EXPECT_TRUE(answer.has_value());
    // Has to return here: the lines below look inside both the answer and its conversion, which
    // must not be done when either is absent.
    if (!answer || !answer->conversion) {
        ADD_FAILURE() << "no conversion in the answer";
        return {};
    }
    // The error text is read only when the check fails, so error() is not called on a conversion
    // that succeeded.
    EXPECT_TRUE(answer->conversion->has_value()) << answer->conversion->error();
    return answer->conversion->value_or(PdfConversion{});
}

// A heading, a subheading, a two-line paragraph, a table and a closing line.
PdfPageSpec invoice_page() {
    PdfPageSpec page;
    // Each run is text, x, y and font size, with y counted upwards from the bottom of the page.
    // The sizes 20 and 14 against a body of 10 are what become "#" and "##" in the expected
    // markdown, and the two body lines, 12 apart, are to be joined into one paragraph.
    page.runs = {{"Invoice 42", 50, 800, 20},
                 {"Billing details", 50, 770, 14},
                 {"This invoice covers the goods delivered in April", 50, 750, 10},
                 {"and is payable within thirty days of receipt", 50, 738, 10}};
    // The cells are bare text runs with no ruled lines around them, so the table can be recognised
    // only by how the runs line up.
    const char* rows[][3] = {{"Date", "Item", "Amount"},
                             {"01-04-2024", "Pens", "1,234.50"},
                             {"02-04-2024", "Paper", "99.00"}};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Columns start at x 50, 200 and 350, and rows sit at y 700, 686 and 672. Moving a
            // single cell off this grid may cost the table the tests below expect on this page.
            page.runs.push_back({rows[row][column], 50.0f + 150.0f * static_cast<float>(column),
                                 700.0f - 14.0f * static_cast<float>(row), 10});
        }
    }
    // 72 below the last table row, against 14 between the rows, so that it reads as a paragraph of
    // its own and not as a fourth row.
    page.runs.push_back({"Thank you for your business", 50, 600, 10});
    return page;
}

// Two columns of prose, the left one written first.
PdfPageSpec two_column_page() {
    PdfPageSpec page;
    page.runs = {{"A Two Column Article", 50, 800, 20}};
    // Both columns use the same twelve heights, from y 760 down to 606, so each line on the left
    // has a neighbour on the right. The whole left column is written before the right one starts.
    for (const float x : {50.0f, 320.0f}) {
        for (int line = 0; line < 12; ++line) {
            page.runs.push_back({"the goods were delivered in good order", x,
                                 760.0f - 14.0f * static_cast<float>(line), 10});
        }
    }
    return page;
}

// Text in a font whose glyph names map to no character: `garbled` of every `count` glyphs.
std::string pdf_with_unmapped_glyphs(std::size_t garbled, std::size_t readable) {
    testing::PdfDocumentSpec spec;
    PdfPageSpec page;
    page.runs = {{std::string(readable, 'x'), 50, 800, 10}};
    // Switches to the font F2 by hand, since the ordinary runs cannot choose it. The letter A is
    // code 65, the one code that the font's Differences array renames, to a glyph name that stands
    // for no character.
    page.raw_content = "BT /F2 10 Tf 1 0 0 1 50 780 Tm (" + std::string(garbled, 'A') + ") Tj ET\n";
    spec.pages = {page};
    // F2 must refer to the object number that the font in extra_objects is written under; with a
    // wrong number the glyphs would not be drawn in that font.
    spec.extra_fonts = "/F2 " + std::to_string(testing::first_extra_object(1)) + " 0 R";
    spec.extra_objects = {
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
        "/Differences [65 /zzqa] >> >>"};
    return testing::write_test_pdf(spec);
}

TEST(PdfAnalyser, HeadingsParagraphsAndTablesOfAGeneratedInvoice) {
    const PdfConversion conversion = convert(testing::pdf_of_pages({invoice_page()}));
    // Text-based, no page needing OCR, one page in all.
    EXPECT_EQ(conversion.detection, (PdfDetection{"text_based", {}, 1}));
    EXPECT_EQ(conversion.pages_with_tables, std::vector<std::uint32_t>{1});
    EXPECT_TRUE(conversion.pages_with_columns.empty());
    EXPECT_FALSE(conversion.is_complex);
    EXPECT_FALSE(conversion.has_encoding_issues);
    // Compared whole, so the order of the blocks, the blank lines between them and the missing
    // newline at the end all count.
    EXPECT_EQ(conversion.markdown,
              "# Invoice 42\n\n## Billing details\n\nThis invoice covers the goods delivered in "
              "April and is payable within thirty days of receipt\n\n| Date | Item | Amount |\n"
              "|---|---|---|\n| 01-04-2024 | Pens | 1,234.50 |\n| 02-04-2024 | Paper | 99.00 |\n\n"
              "Thank you for your business");

    // Pages are numbered as read: the table on the second page only.
    const PdfConversion second =
        convert(testing::pdf_of_pages({testing::text_page("Cover page words"), invoice_page()}));
    // Page numbers start at 1, and a page without a table still takes up its number.
    EXPECT_EQ(second.pages_with_tables, std::vector<std::uint32_t>{2});
    ASSERT_TRUE(second.markdown.has_value());
    // The pages follow each other with a blank line and no page marker, unlike the layout text,
    // which has "<!-- Page 2 -->" comments.
    EXPECT_TRUE(second.markdown->starts_with("Cover page words\n\n# Invoice 42\n\n")) << *second.markdown;
}

TEST(PdfAnalyser, ColumnsRotationEncodingAndScans) {
    const PdfConversion columns = convert(testing::pdf_of_pages({invoice_page(), two_column_page()}));
    EXPECT_EQ(columns.pages_with_columns, std::vector<std::uint32_t>{2});
    EXPECT_EQ(columns.pages_with_tables, std::vector<std::uint32_t>{1});
    // The invoice alone was not complex despite its table, so here it is the page with columns
    // that makes the difference.
    EXPECT_TRUE(columns.is_complex);

    // The sideways note of the two-page PDF is text the layout leaves out.
    const PdfConversion rotated = convert(testing::two_page_text_pdf());
    EXPECT_TRUE(rotated.is_complex);
    // Complex without any columns: text left out of the layout is enough by itself.
    EXPECT_TRUE(rotated.pages_with_columns.empty());
    EXPECT_EQ(rotated.pages_with_tables, std::vector<std::uint32_t>{1});

    // 2 garbled of 100 characters is a problem; 1 of 100 is not.
    const PdfConversion garbled = convert(pdf_with_unmapped_glyphs(2, 98));
    EXPECT_TRUE(garbled.has_encoding_issues);
    ASSERT_TRUE(garbled.markdown.has_value());
    // Each unmapped glyph leaves one replacement character, so the two garbled ones stand side by
    // side in the markdown instead of vanishing.
    EXPECT_NE(garbled.markdown->find("\uFFFD\uFFFD"), std::string::npos) << *garbled.markdown;
    // The total stays at 100 characters, so only the garbled share differs from the case above.
    EXPECT_FALSE(convert(pdf_with_unmapped_glyphs(1, 99)).has_encoding_issues);

    const PdfConversion scanned =
        convert(testing::pdf_of_pages({testing::scanned_page(), testing::scanned_page()}));
    // Both pages are listed as needing OCR, by their numbers from 1.
    EXPECT_EQ(scanned.detection, (PdfDetection{"scanned", {1, 2}, 2}));
    // No markdown at all, which is distinct from a markdown that is empty.
    EXPECT_EQ(scanned.markdown, std::nullopt);
    EXPECT_FALSE(scanned.is_complex);
}

// Runs the command against the real helper, with a temporary folder for the files it is given.
class PdfParsePreviewCommand : public testing::CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        // Set after the base class's SetUp, which has to run before the context is used.
        context->pdf_helper.program = ZORVANE_PDF_HELPER;
    }

    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto path = files.path() / name;
        testing::write_file(path, bytes);
        return path;
    }

    // Calls the command with a path and returns its reply as JSON. The ordered type keeps the keys
    // as they were sent, which the check of the key order relies on.
    nlohmann::ordered_json preview(const std::filesystem::path& path) {
        const std::string reply = call("pdf_parse_preview", nlohmann::json{{"path", path.string()}}.dump());
        // Parsing with exceptions off turns an "error: ..." reply into a value that is no object,
        // so the check below fails and prints the reply instead of an exception ending the test.
        auto parsed = nlohmann::ordered_json::parse(reply, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << reply;
        return parsed;
    }

    testing::TempFolder files;
};

TEST_F(PdfParsePreviewCommand, TextPdfThroughAllThreeSteps) {
    const std::string pdf = testing::two_page_text_pdf();
    const auto result = preview(write("invoice.pdf", pdf));
    std::vector<std::string> keys;
    for (const auto& [key, value] : result.items()) {
        keys.push_back(key);
    }
    // The order of the keys is checked as well as their names, so a field added, dropped or moved
    // in the reply has to be changed here too.
    EXPECT_EQ(keys, (std::vector<std::string>{"filename", "byteSize", "pdfType", "pageCount",
                                              "pagesNeedingOcr", "isComplex", "pagesWithTables",
                                              "pagesWithColumns", "hasEncodingIssues", "markdown",
                                              "markdownMs", "layoutMarkdown", "layoutMs",
                                              "currentText", "currentMs", "errors"}));
    EXPECT_EQ(result["filename"], "invoice.pdf");
    EXPECT_EQ(result["byteSize"], pdf.size());
    EXPECT_EQ(result["pdfType"], "text_based");
    EXPECT_EQ(result["pageCount"], 2);
    // An empty list is sent as [], not as null.
    EXPECT_EQ(result["pagesNeedingOcr"], nlohmann::json::array());
    EXPECT_EQ(result["pagesWithTables"], nlohmann::json::array({1}));
    EXPECT_EQ(result["errors"], nlohmann::json::array());
    // Stops the test if the value is no string, since get<std::string>() throws on null.
    ASSERT_TRUE(result["markdown"].is_string());
    EXPECT_NE(result["markdown"].get<std::string>().find("| 01-04-2024 | Pens | 1,234.50 |"),
              std::string::npos);
    ASSERT_TRUE(result["layoutMarkdown"].is_string());
    EXPECT_NE(result["layoutMarkdown"].get<std::string>().find("<!-- Page 2 -->"), std::string::npos);
    ASSERT_TRUE(result["currentText"].is_string());
    EXPECT_NE(result["currentText"].get<std::string>().find("Second page words"), std::string::npos);
    // Durations vary from run to run, so only their type is checked.
    for (const char* duration : {"markdownMs", "layoutMs", "currentMs"}) {
        EXPECT_TRUE(result[duration].is_number_unsigned()) << duration;
    }
}

TEST_F(PdfParsePreviewCommand, NotAPdfFailsEveryStepAndScansGiveBlankLayout) {
    const std::string text = "just some words, not a PDF\n";
    const auto failed = preview(write("notes.txt", text));
    EXPECT_EQ(failed["filename"], "notes.txt");
    EXPECT_EQ(failed["byteSize"], text.size());
    EXPECT_EQ(failed["pdfType"], "unknown");
    EXPECT_EQ(failed["pageCount"], 0);
    // When the analyser fails, its lists are still arrays and its flags false, while the texts
    // become null. A reader of the reply can loop over the lists without testing for null first.
    for (const char* list : {"pagesNeedingOcr", "pagesWithTables", "pagesWithColumns"}) {
        EXPECT_EQ(failed[list], nlohmann::json::array()) << list;
    }
    EXPECT_EQ(failed["isComplex"], false);
    EXPECT_EQ(failed["hasEncodingIssues"], false);
    for (const char* text_key : {"markdown", "layoutMarkdown", "currentText"}) {
        EXPECT_TRUE(failed[text_key].is_null()) << text_key;
    }
    // A step that failed still reports how long it took.
    for (const char* duration : {"markdownMs", "layoutMs", "currentMs"}) {
        EXPECT_TRUE(failed[duration].is_number_unsigned()) << duration;
    }
    // One error for each step, in a fixed order: analyser, positions, plain text. The size is
    // asserted first because the next lines index into the array.
    ASSERT_EQ(failed["errors"].size(), 3u) << failed.dump();
    EXPECT_TRUE(failed["errors"][0].get<std::string>().starts_with("PDF analyser: ")) << failed.dump();
    EXPECT_TRUE(failed["errors"][1].get<std::string>().starts_with("PDF analyser positions: "));
    EXPECT_TRUE(failed["errors"][2].get<std::string>().starts_with(
        "Plain-text extractor: PDF text extraction failed: "));

    const auto scanned = preview(write("scan.pdf", testing::pdf_of_pages({testing::scanned_page()})));
    EXPECT_EQ(scanned["pdfType"], "scanned");
    EXPECT_EQ(scanned["pagesNeedingOcr"], nlohmann::json::array({1}));
    EXPECT_TRUE(scanned["markdown"].is_null());
    // For a scan the layout step succeeds with nothing to show, so its text is "" while the
    // analyser's markdown is null, and neither counts as an error.
    ASSERT_TRUE(scanned["layoutMarkdown"].is_string()) << scanned.dump();
    EXPECT_EQ(scanned["layoutMarkdown"], "");
    EXPECT_EQ(scanned["errors"], nlohmann::json::array());
}

TEST_F(PdfParsePreviewCommand, PaddedTailReportsThePaddedSize) {
    testing::PdfDocumentSpec spec;
    spec.pages = {testing::text_page("Padded file words")};
    spec.tail = "\n\n\n";
    const std::string pdf = testing::write_test_pdf(spec);
    const auto result = preview(write("padded.pdf", pdf));
    // The size is that of the file on disk, the three added newlines included, although the text
    // is read as if they were not there.
    EXPECT_EQ(result["byteSize"], pdf.size());
    EXPECT_EQ(result["pdfType"], "text_based");
    EXPECT_EQ(result["currentText"], "Padded file words");
    EXPECT_EQ(result["errors"], nlohmann::json::array());
}

TEST_F(PdfParsePreviewCommand, UnreadablePathsFailPromptlyBeforeAnyStep) {
    // A helper that cannot start would put "could not be started" into the errors: none of
    // these may get that far.
    context->pdf_helper.program = "/nonexistent/zorvane-pdf";
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a plain
    // open would hang the test.
    const auto fifo = files.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto large = write("large.pdf", "");
    // One byte over the limit of 25 MiB (25 × 1,048,576 = 26,214,400). Growing an empty file sets
    // the size without writing any content.
    std::filesystem::resize_file(large, 26'214'401);
    const std::string missing = (files.path() / "missing.pdf").string();
    const std::string folder = files.path().string();
    const auto started = std::chrono::steady_clock::now();
    const auto call_with = [&](const std::string& path) {
        return call("pdf_parse_preview", nlohmann::json{{"path", path}}.dump());
    };
    EXPECT_EQ(call_with(missing), "error: Could not read " + missing + ": No such file or directory (os error 2)");
    EXPECT_EQ(call_with(folder), "error: Could not read " + folder + ": Is a directory (os error 21)");
    EXPECT_EQ(call_with(fifo.string()), "error: Could not read " + fifo.string() + ": not a regular file");
    EXPECT_EQ(call_with(large.string()), "error: Could not read " + large.string() +
                                             ": the file is larger than 26214400 bytes (26214401 bytes)");
    // The message quotes the path as given, so an empty one leaves only a space before the colon.
    EXPECT_EQ(call_with(""), "error: Could not read : No such file or directory (os error 2)");
    // Read up to the NUL, this would be the PDF: a path holding one is refused whole.
    const auto pdf = write("real.pdf", testing::two_page_text_pdf());
    // The NUL is added as a counted string, because a "\0" literal would be taken as an empty C
    // string and add nothing.
    const std::string cut = pdf.string() + std::string(1, '\0') + "/../other.pdf";
    EXPECT_EQ(call_with(cut), "error: Could not read " + pdf.string() +
                                  "\\u0000/../other.pdf: a path cannot hold a NUL character");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    // A missing path is an error in the arguments, worded differently from a path that cannot be
    // read.
    EXPECT_TRUE(call("pdf_parse_preview", "{}").starts_with("error: invalid args `path`"));
}

// A browser gives no path: the chosen file's name and bytes, read as a path's would be.
TEST_F(PdfParsePreviewCommand, ABrowsersFileComesAsNameAndBytes) {
    const std::string pdf = testing::two_page_text_pdf();
    const auto with_bytes = [&](const std::string& name, const std::string& data) {
        return call("pdf_parse_preview",
                    nlohmann::json{{"filename", name}, {"dataBase64", data}}.dump());
    };
    // Only the last component of the name is kept, with its capitals: "dir/Invoice.PDF" becomes
    // "Invoice.PDF".
    const auto result = nlohmann::json::parse(with_bytes("dir/Invoice.PDF", util::encode_base64(pdf)));
    EXPECT_EQ(result["filename"], "Invoice.PDF");
    EXPECT_EQ(result["byteSize"], pdf.size());
    EXPECT_EQ(result["pageCount"], 2);
    EXPECT_EQ(result["errors"], nlohmann::json::array());

    // Offset 3 is the space after "not", character code 32.
    EXPECT_EQ(with_bytes("bill.pdf", "not base64!"),
              "error: Could not read bill.pdf: Invalid symbol 32, offset 3.");
    // The limit applies to the decoded bytes, one too many here. Unlike the message for a path,
    // this one does not give the actual size.
    EXPECT_EQ(with_bytes("big.pdf", util::encode_base64(std::string(26'214'401, 'x'))),
              "error: Could not read big.pdf: the file is larger than 26214400 bytes");
    // Bytes without a name, or a name without bytes, is no file.
    for (const auto& args : {nlohmann::json{{"filename", "a.pdf"}},
                             nlohmann::json{{"dataBase64", util::encode_base64(pdf)}}}) {
        // With only half of the pair the command falls back to asking for a path, so the error
        // names `path` and not the missing half.
        EXPECT_TRUE(call("pdf_parse_preview", args.dump()).starts_with("error: invalid args `path`"))
            << args.dump();
    }
}

TEST(PdfPreviewFilename, LastNamedComponentOfThePath) {
    struct Case {
        const char* path;
        const char* filename;
    };
    // Trailing slashes and "." components are skipped, so "/tmp/a/./" gives "a", but a path ending
    // in ".." has no name and gives an empty one. In the last case each of the two bytes that are
    // not valid UTF-8 becomes one replacement character.
    for (const Case& c : {Case{"invoice.pdf", "invoice.pdf"}, Case{"/tmp/a/invoice.pdf", "invoice.pdf"},
                          Case{"/tmp/a/invoice.pdf/", "invoice.pdf"}, Case{"/tmp/a/invoice.pdf//", "invoice.pdf"},
                          Case{"/tmp/a/invoice.pdf/.", "invoice.pdf"}, Case{"/tmp/a/./", "a"},
                          Case{"./invoice.pdf", "invoice.pdf"}, Case{"/tmp/a/..", ""}, Case{"..", ""},
                          Case{"/tmp/../b", "b"}, Case{"/", ""}, Case{".", ""}, Case{"", ""},
                          Case{"/tmp/\xff\xfe.pdf", "\uFFFD\uFFFD.pdf"}}) {
        EXPECT_EQ(chosen_file_name(c.path), c.filename) << c.path;
    }
}

// The steps as separate helper jobs: a stand-in that crashes only when asked for the
// positioned text, and one that hangs in every step.
TEST(PdfPreviewSteps, ACrashOrLimitCostsOnlyItsStep) {
    PdfHelperSettings standin{ZORVANE_PDF_STANDIN, {}};
    const PdfPreview crashed = run_pdf_preview_parsers(standin, "x.pdf", "%PDF-1.4\n");
    // Death by a signal is reported as "panicked" for the positions step alone; the results of the
    // other two steps are checked below.
    EXPECT_EQ(crashed.errors, std::vector<std::string>{"PDF analyser positions panicked"});
    EXPECT_EQ(crashed.pdf_type, "text_based");
    EXPECT_EQ(crashed.markdown, "stand-in words");
    EXPECT_EQ(crashed.layout_markdown, std::nullopt);
    EXPECT_EQ(crashed.current_text, "plain words");

    // Short, so that three hanging steps do not hold up the test; the messages below quote it as
    // 0.3 s.
    standin.limits.wall_time = 300ms;
    const PdfPreview hung = run_pdf_preview_parsers(standin, "x.pdf", "hang");
    // The errors keep the order of the steps, whichever of them ran out of time first.
    EXPECT_EQ(hung.errors,
              (std::vector<std::string>{
                  "PDF analyser: the PDF reader ran past its 0.3 s time limit",
                  "PDF analyser positions: the PDF reader ran past its 0.3 s time limit",
                  "Plain-text extractor: PDF text extraction failed: the PDF reader ran past its 0.3 s time limit"}));
    EXPECT_EQ(hung.pdf_type, "unknown");
    // Each step is timed on its own, and none can end before its limit, so each duration is at
    // least 300 ms. No upper bound is set, as a busy machine may take longer.
    EXPECT_GE(hung.markdown_ms, 300u);
    EXPECT_GE(hung.layout_ms, 300u);
    EXPECT_GE(hung.current_ms, 300u);
}

}  // namespace
}  // namespace zorvane::processing
