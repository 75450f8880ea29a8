// The PDF text sources through the real helper (zorvane-pdf, MuPDF), on PDFs the tests
// write, and on hostile files: whatever the file, the caller gets text, nothing or an error,
// and goes on.
#include <chrono>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "src/processing/pdf_helper_answer.h"
#include "src/processing/pdf_text_sources.h"
#include "tests/src/processing/test_pdfs.h"
#include "tests/support/temp_folder.h"

namespace zorvane::processing {
namespace {

using namespace std::chrono_literals;
using testing::PdfPageSpec;

// As the program runs it: jobs start from the warm helper.
PdfHelperSettings helper() {
    static PdfHelperJobs jobs;
    return {ZORVANE_PDF_HELPER, {}, &jobs};
}

PdfDetection detect(const std::string& pdf) {
    const auto answer = run_pdf_helper_job(helper(), "detect", pdf);
    EXPECT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->detection.has_value() && answer->detection->has_value());
    return answer && answer->detection && *answer->detection ? **answer->detection : PdfDetection{};
}

TEST(PdfReader, TextPdfGivesLayoutMarkdownWithItsTableAndPlainText) {
    const std::string pdf = testing::two_page_text_pdf();
    const auto layout = extract_pdf_layout_text(helper(), pdf);
    ASSERT_TRUE(layout.text.has_value());
    EXPECT_FALSE(layout.helper_failure.has_value());
    EXPECT_EQ(layout.text->page_count, 2u);
    EXPECT_EQ(layout.text->markdown,
              "<!-- Page 1 -->\n\nInvoice 42\n\n| Date | Item | Amount |\n|---|---|---|\n"
              "| 01-04-2024 | Pens | 1,234.50 |\n| 02-04-2024 | Paper | 99.00 |\n\n"
              "<!-- Page 2 -->\n\nSecond page words");

    const auto plain = extract_pdf_plain_text(helper(), pdf);
    ASSERT_TRUE(plain.has_value()) << plain.error().message;
    EXPECT_TRUE(plain->text.starts_with("Invoice 42")) << plain->text;
    EXPECT_TRUE(plain->text.ends_with("Second page words")) << plain->text;
    EXPECT_EQ(plain->page_count, 2u);
}

// The helper program started for the job reads the same as the warm helper's job process.
TEST(PdfReader, TheHelperStartedPerJobReadsAsTheWarmOne) {
    const std::string pdf = testing::two_page_text_pdf();
    const PdfHelperSettings started_per_job{ZORVANE_PDF_HELPER, {}};
    for (const char* request : {"detect layout plain", "convert xfa"}) {
        const auto warm = run_pdf_helper(helper(), request, pdf);
        const auto cold = run_pdf_helper(started_per_job, request, pdf);
        ASSERT_TRUE(warm.has_value()) << warm.error().reason;
        ASSERT_TRUE(cold.has_value()) << cold.error().reason;
        EXPECT_EQ(*warm, *cold) << request;
        EXPECT_GT(warm->size(), 20U) << *warm;
    }
}

// The program hands a job its request as a memory file, which the helper maps; a request on
// a stream (a pipe here) is read and answered the same.
TEST(PdfReader, TheHelperReadsARequestFromAStreamAsFromAFile) {
    const std::string pdf = testing::two_page_text_pdf();
    const std::string request = "detect plain\n" + pdf;
    int to_helper[2];
    int from_helper[2];
    ASSERT_EQ(pipe(to_helper), 0);
    ASSERT_EQ(pipe(from_helper), 0);
    ASSERT_LT(request.size(), static_cast<std::size_t>(fcntl(to_helper[1], F_GETPIPE_SZ)));
    ASSERT_EQ(write(to_helper[1], request.data(), request.size()),
              static_cast<ssize_t>(request.size()));
    close(to_helper[1]);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(to_helper[0], STDIN_FILENO);
        dup2(from_helper[1], STDOUT_FILENO);
        execl(ZORVANE_PDF_HELPER, ZORVANE_PDF_HELPER, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(to_helper[0]);
    close(from_helper[1]);
    std::string streamed;
    char buffer[4096];
    for (ssize_t count; (count = read(from_helper[0], buffer, sizeof buffer)) > 0;) {
        streamed.append(buffer, static_cast<std::size_t>(count));
    }
    close(from_helper[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto mapped = run_pdf_helper(PdfHelperSettings{ZORVANE_PDF_HELPER, {}}, "detect plain", pdf);
    ASSERT_TRUE(mapped.has_value()) << mapped.error().reason;
    EXPECT_EQ(streamed, *mapped);
    EXPECT_NE(streamed.find("Second page words"), std::string::npos) << streamed;
}

// A stored document is handed to the helper as its open file rather than copied to it: the
// warm helper's job and the helper started per job answer every request on the file as on
// the same bytes sent, and the caller keeps its descriptor. A descriptor that is not a
// regular file is refused before anything is read.
TEST(PdfReader, AStoredDocumentHandedAsItsFileReadsAsItsBytes) {
    const std::string pdf = testing::two_page_text_pdf();
    const testing::TempFolder folder;
    const auto path = folder / "stored.pdf";
    {
        std::ofstream out(path, std::ios::binary);
        out << pdf;
    }
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    const PdfHelperSettings started_per_job{ZORVANE_PDF_HELPER, {}};
    for (const char* request : {"detect layout plain", "convert xfa", "pages", "render:2:200"}) {
        const auto sent = run_pdf_helper(helper(), request, pdf);
        ASSERT_TRUE(sent.has_value()) << request << ": " << sent.error().reason;
        for (const auto& settings : {helper(), started_per_job}) {
            const auto on_file = run_pdf_helper_on_file(settings, request, file);
            ASSERT_TRUE(on_file.has_value()) << request << ": " << on_file.error().reason;
            EXPECT_EQ(*on_file, *sent) << request;
        }
    }
    EXPECT_NE(fcntl(file, F_GETFD), -1) << "the caller's descriptor was closed";
    close(file);

    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    for (const auto& settings : {helper(), started_per_job}) {
        const auto refused = run_pdf_helper_on_file(settings, "plain", ends[0]);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().reason, "the PDF reader stopped with exit status 2");
    }
    close(ends[0]);
    close(ends[1]);
}

TEST(PdfReader, DetectionClassifiesByTextAndImageBoxes) {
    PdfPageSpec small_picture;
    small_picture.images = {{100, 100, 200, 200}};  // 8% of the page: nothing to read there
    PdfPageSpec pasted_picture;
    pasted_picture.images = {{0, 0, 595, 421}};  // half the page, no text
    struct Case {
        const char* name;
        std::vector<PdfPageSpec> pages;
        PdfDetection expected;
    };
    const Case cases[] = {
        {"text", {testing::text_page("Words enough to count as a page of text.")},
         {"text_based", {}, 1}},
        {"text with a small picture", {small_picture, testing::text_page("More than twenty letters here.")},
         {"text_based", {}, 2}},
        {"scans", {testing::scanned_page(), testing::scanned_page()}, {"scanned", {1, 2}, 2}},
        {"pasted picture", {pasted_picture}, {"image_based", {1}, 1}},
        {"text and a scan", {testing::text_page("Words enough to count as a page of text."),
                             testing::scanned_page()},
         {"mixed", {2}, 2}},
        {"no pages", {}, {"text_based", {}, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detect(testing::pdf_of_pages(c.pages)), c.expected) << c.name;
    }
}

TEST(PdfReader, LayoutTextOnlyForTextBasedPdfsWithNoPageNeedingOcr) {
    const std::vector<std::vector<PdfPageSpec>> cases = {
        {testing::scanned_page()},
        {testing::text_page("Words enough to count as a page of text."), testing::scanned_page()},
        // Text-based, but what it renders is blank: no layout text.
        {PdfPageSpec{}},
    };
    for (const auto& pages : cases) {
        const auto layout = extract_pdf_layout_text(helper(), testing::pdf_of_pages(pages));
        EXPECT_FALSE(layout.text.has_value()) << pages.size();
        EXPECT_FALSE(layout.helper_failure.has_value());
    }
}

TEST(PdfReader, TailPaddingIsNormalisedBeforeReading) {
    testing::PdfDocumentSpec spec;
    spec.pages = {testing::text_page("Padded after the end of file marker.")};
    spec.tail = std::string("\n\n\n\0\0\0 \r\n", 10);
    const auto plain = extract_pdf_plain_text(helper(), testing::write_test_pdf(spec));
    ASSERT_TRUE(plain.has_value()) << plain.error().message;
    EXPECT_EQ(plain->text, "Padded after the end of file marker.");
}

// A zlib stream of `mebibytes` MiB of zeros, about 1 KiB per MiB: one fully flushed block
// of 1 MiB repeated (each such block stands alone), then the end with the right checksum.
std::string zero_bomb(std::size_t mebibytes) {
    const std::string zeros(1 << 20, '\0');
    std::string buffer(1 << 20, '\0');
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    deflate(&stream, Z_FULL_FLUSH);
    const std::string first(buffer.data(), buffer.size() - stream.avail_out);
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    deflate(&stream, Z_FINISH);
    std::string end(buffer.data(), buffer.size() - stream.avail_out);
    deflateEnd(&stream);

    const std::string block = first.substr(2);  // without the two-byte zlib header
    std::string out = first.substr(0, 2);
    const uLong one = adler32(1, reinterpret_cast<const Bytef*>(zeros.data()),
                              static_cast<uInt>(zeros.size()));
    uLong checksum = one;
    for (std::size_t index = 0; index < mebibytes; ++index) {
        out += block;
        if (index > 0) {
            checksum = adler32_combine(checksum, one, static_cast<z_off_t>(zeros.size()));
        }
    }
    for (int byte = 0; byte < 4; ++byte) {
        end[end.size() - 4 + static_cast<std::size_t>(byte)] =
            static_cast<char>((checksum >> (24 - 8 * byte)) & 0xFF);
    }
    return out + end;
}

TEST(PdfReader, HostileFilesGiveAnErrorOrNoTextAndTheCallerGoesOn) {
    const std::string good = testing::two_page_text_pdf();
    std::mt19937 random(5);
    std::string noise(200000, '\0');
    for (char& byte : noise) {
        byte = static_cast<char>(random());
    }
    // A font program that inflates to 3 GiB: MuPDF loads embedded fonts whole.
    const std::string bomb_stream = zero_bomb(3072);
    const std::string bomb = testing::write_pdf_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length 36 >>\nstream\nBT /F1 12 Tf 50 700 Td (Hello) Tj ET\nendstream",
        "<< /Type /Font /Subtype /TrueType /BaseFont /Bomb /FontDescriptor 6 0 R >>",
        "<< /Type /FontDescriptor /FontName /Bomb /Flags 32 /FontBBox [0 0 1000 1000] "
        "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>",
        "<< /Length " + std::to_string(bomb_stream.size()) + " /Filter /FlateDecode >>\nstream\n" +
            bomb_stream + "\nendstream",
    });
    const std::string loop = testing::write_pdf_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>",
    });
    const std::string deep = testing::write_pdf_objects({
        "<< /Type /Catalog /Pages 2 0 R /Deep " + std::string(10000, '[') + std::string(10000, ']') +
            " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Deep " +
            std::string(10000, '[') + std::string(10000, ']') + " >> >>",
    });
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not a PDF", "hello, I am a text file"},
        {"random bytes", noise},
        {"random bytes after a header", "%PDF-1.7\n" + noise},
        {"flate bomb", bomb},
        {"page tree loop", loop},
        {"10,000 nested arrays", deep},
    };
    // A smaller memory limit than the standard 1 GiB keeps the bomb quick; with 1 GiB it
    // takes about 13 s per job on a loaded machine, still inside the time limit. The time
    // limit stays the standard one so a busy test machine cannot turn the memory limit into
    // a time-out.
    PdfHelperSettings settings = helper();
    settings.limits.address_space = std::uint64_t{256} << 20;
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const auto layout = extract_pdf_layout_text(settings, c.bytes);
        EXPECT_FALSE(layout.text.has_value()) << c.name;
        const auto plain = extract_pdf_plain_text(settings, c.bytes);
        if (std::string(c.name) == "flate bomb") {
            // Bounded memory: the helper stops at its limit and the failure says so.
            ASSERT_TRUE(layout.helper_failure.has_value());
            EXPECT_EQ(layout.helper_failure->kind, PdfHelperFailureKind::memory_limit);
            ASSERT_FALSE(plain.has_value());
            EXPECT_EQ(plain.error().message,
                      "PDF text extraction failed: the PDF reader ran past its 256 MiB memory limit");
        }
        if (plain) {
            EXPECT_EQ(plain->text, "") << c.name;
        } else {
            EXPECT_TRUE(plain.error().message.starts_with("PDF text extraction failed: ") ||
                        plain.error().message ==
                            "PDF parser panicked (malformed font dictionary or content stream)")
                << c.name << ": " << plain.error().message;
        }
        std::cout << c.name << ": " << (plain ? "no text" : plain.error().message) << " ("
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - started).count()
                  << " ms)\n";
    }
    // A truncated file is repaired as far as it goes: what it gives is the start of the text.
    const auto truncated = extract_pdf_plain_text(settings, good.substr(0, good.size() / 2));
    if (truncated) {
        EXPECT_TRUE(extract_pdf_plain_text(settings, good)->text.starts_with(truncated->text));
    }
    // And the next good file reads as before.
    EXPECT_TRUE(extract_pdf_layout_text(settings, good).text.has_value());
}

}  // namespace
}  // namespace zorvane::processing
