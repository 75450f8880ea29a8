// `document_layout_markdown` through the command runner on a real data folder: rows and
// blobs as the store keeps them, the PDF read by the real helper.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "src/documents/blob_store.h"
#include "src/util/random_id.h"
#include "tests/src/documents/documents_fixture.h"
#include "tests/src/processing/test_pdfs.h"
#include "tests/support/command_fixture.h"

namespace zorvane::processing {
namespace {

// Checks which text `document_layout_markdown` answers with: the layout read afresh from the
// stored PDF, or else the text already in `document_text`. Each case stores a blob and its row,
// mostly adds a text row, and compares the command's complete JSON reply. The stored text always
// differs from the PDF's own words, so the reply shows which source was used. A PDF that cannot be
// read is no failure of the command; an unknown id or a missing argument is.
class DocumentLayoutMarkdownCommand : public testing::CommandFixture {
protected:
    void SetUp() override {
        // The base set-up comes first because `context` is used right after it. If an assertion
        // fails here, GoogleTest skips the test body.
        CommandFixture::SetUp();
        ASSERT_TRUE(context->documents);
        context->pdf_helper.program = ZORVANE_PDF_HELPER;
    }

    // Stores the bytes as a blob and a document row of that media type.
    void store(const std::string& id, const std::string& bytes, const std::string& media_type) {
        const std::string sha = sha_of(bytes);
        ASSERT_TRUE(documents::write_blob(context->folders->data, sha, bytes).has_value());
        documents::testing::run_sql(
            *context->documents->pool,
            "INSERT INTO documents (id, company, sha256, filename, media_type, byte_size, status, "
            "source, created_at, updated_at) VALUES (?, 'Acme Ltd', ?, 'file', ?, ?, 'ready', "
            "'upload', '2024-03-05T07:08:09Z', '2024-03-05T07:08:09Z')",
            {id, sha, media_type, std::to_string(bytes.size())});
    }

    // Adds the text the command falls back on; `method` comes back unchanged in the reply beside
    // it.
    void store_text(const std::string& id, const std::string& content, const std::string& method) {
        documents::testing::run_sql(*context->documents->pool,
                                    "INSERT INTO document_text (document_id, content, method) "
                                    "VALUES (?, ?, ?)",
                                    {id, content, method});
    }

    static std::string sha_of(const std::string& bytes) {
        // Any 64 lower-case hexadecimal digits name a blob; derive them from the content.
        std::string hex;
        std::size_t hash = std::hash<std::string>{}(bytes);
        for (int index = 0; index < 64; ++index) {
            // Each digit is four bits of the hash, lowest first. The shift runs from 0 to 60 and
            // starts again at index 16, so 16 digits repeat four times. Equal bytes give the same
            // name within a run, which lets a test find its blob again.
            hex += "0123456789abcdef"[(hash >> ((index % 16) * 4)) & 0xF];
        }
        return hex;
    }
};

TEST_F(DocumentLayoutMarkdownCommand, StoredTextPdfAnswersItsLayoutMarkdown) {
    store("doc-1", testing::two_page_text_pdf(), "application/pdf");
    store_text("doc-1", "plain text stored by the worker", "native_pdf");
    EXPECT_EQ(call("document_layout_markdown", R"({"id":"doc-1"})"),
              "{\"markdown\":\"<!-- Page 1 -->\\n\\nInvoice 42\\n\\n| Date | Item | Amount |\\n"
              "|---|---|---|\\n| 01-04-2024 | Pens | 1,234.50 |\\n| 02-04-2024 | Paper | 99.00 |"
              "\\n\\n<!-- Page 2 -->\\n\\nSecond page words\",\"method\":\"layout\"}");
}

TEST_F(DocumentLayoutMarkdownCommand, WithoutLayoutTextTheStoredTextAnswers) {
    // The page is only a picture, so the PDF opens but yields no layout text.
    const std::string scanned = testing::pdf_of_pages({testing::scanned_page()});
    store("scan", scanned, "application/pdf");
    store_text("scan", "read by the model", "model_ocr");
    EXPECT_EQ(call("document_layout_markdown", R"({"id":"scan"})"),
              R"({"markdown":"read by the model","method":"model_ocr"})");

    // A PDF whose blob is gone.
    const std::string text_pdf =
        testing::pdf_of_pages({testing::text_page("This file will go missing from the store.")});
    store("gone", text_pdf, "application/pdf");
    store_text("gone", "kept text", "native_pdf");
    // The name is worked out again from the same bytes. Only the blob goes; the document row still
    // says "application/pdf", so the command does try to read it.
    ASSERT_TRUE(documents::delete_blob(context->folders->data, sha_of(text_pdf)).has_value());
    EXPECT_EQ(call("document_layout_markdown", R"({"id":"gone"})"),
              R"({"markdown":"kept text","method":"native_pdf"})");

    // Only "application/pdf" exactly is read as a PDF.
    store("upper", testing::two_page_text_pdf() + " ", "Application/PDF");
    store_text("upper", "stored", "xfa_xml");
    EXPECT_EQ(call("document_layout_markdown", R"({"id":"upper"})"),
              R"({"markdown":"stored","method":"xfa_xml"})");

    // Nothing stored: both empty, no failure.
    store("image", "\x89PNG\r\n\x1a\n", "image/png");
    EXPECT_EQ(call("document_layout_markdown", R"({"id":"image"})"), R"({"markdown":"","method":""})");
}

TEST_F(DocumentLayoutMarkdownCommand, UnknownIdOrMissingArgumentFails) {
    EXPECT_EQ(call("document_layout_markdown", R"({"id":"nope"})"), "error: No document nope");
    // The message repeats the id with both spaces, so the argument is looked up as given and not
    // trimmed.
    EXPECT_EQ(call("document_layout_markdown", R"({"id":" doc-1 "})"), "error: No document  doc-1 ");
    EXPECT_TRUE(call("document_layout_markdown", "{}").starts_with("error: invalid args `id`"));
}

TEST_F(DocumentLayoutMarkdownCommand, AHelperThatCannotRunLeavesTheStoredText) {
    // The path names no program, so the helper fails to start at all. The PDF itself is readable,
    // which leaves the helper as the only reason for the fallback.
    context->pdf_helper.program = "/nonexistent/zorvane-pdf";
    store("doc-2", testing::two_page_text_pdf(), "application/pdf");
    store_text("doc-2", "stored", "native_pdf");
    EXPECT_EQ(call("document_layout_markdown", R"({"id":"doc-2"})"),
              R"({"markdown":"stored","method":"native_pdf"})");
}

}  // namespace
}  // namespace zorvane::processing
