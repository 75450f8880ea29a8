#include "src/intake/document_import.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "src/documents/blob_store.h"
#include "src/util/base64.h"
#include "tests/src/intake/intake_fixture.h"

namespace zorvane::intake {
namespace {

using documents::DocumentRecord;

const std::string pdf_bytes = "%PDF-1.7\n1 0 obj << >> endobj\n%%EOF\n";
const std::string png_bytes = "\x89PNG\r\n\x1a\n and the rest";

TEST(ImportFileName, IsTheLastComponentOrDocument) {
    const struct {
        std::string path;
        std::string name;
    } cases[] = {
        {"/home/me/bills/a.pdf", "a.pdf"},
        {"a.pdf", "a.pdf"},
        {"/home/me/bills/", "bills"},
        {"/home/me/bills/.", "bills"},
        {"/home/me//bill one.pdf", "bill one.pdf"},
        {"", "document"},
        {"/", "document"},
        {".", "document"},
        {"/home/me/..", "document"},
        {"/home/me/bill\xff.pdf", "document"},
        {"/home/me/r\xc3\xa9sum\xc3\xa9.pdf", "r\xc3\xa9sum\xc3\xa9.pdf"},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(import_file_name(path), name) << path;
    }
}

class DocumentImportTest : public testing::IntakeTest {
  protected:
    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = folder_ / name;
        zorvane::testing::write_file(path, bytes);
        return path.string();
    }

    std::expected<std::vector<DocumentRecord>, std::string> import_paths(
        const std::vector<std::string>& paths, std::string_view company = "ACME",
        std::string_view source = "", const platform::PathGrants* grants = nullptr) {
        return import_document_paths(store(), company, paths, source, grants);
    }

    std::expected<DocumentRecord, std::string> import_bytes(std::string_view data_base64,
                                                            std::string_view company = "ACME",
                                                            std::string_view filename = "a.pdf",
                                                            std::string_view media_type = "",
                                                            std::string_view source = "") {
        return import_document_bytes(store(), company, filename, media_type, data_base64, source);
    }
};

TEST_F(DocumentImportTest, PathsAreStoredInOrderUnderTheirFileNames) {
    const auto a = write("a.pdf", pdf_bytes);
    const auto b = write("b.png", png_bytes);
    const auto same_as_a = write("copy-of-a", pdf_bytes);
    const auto imported = import_paths({a, b, same_as_a}, "  ACME \n", "  scanner ");
    ASSERT_TRUE(imported.has_value()) << imported.error();
    ASSERT_EQ(imported->size(), 3u);
    EXPECT_EQ((*imported)[0].filename, "a.pdf");
    EXPECT_EQ((*imported)[0].media_type, "application/pdf");
    EXPECT_EQ((*imported)[1].filename, "b.png");
    EXPECT_EQ((*imported)[1].media_type, "image/png");
    // The same content twice is one document, answered twice.
    EXPECT_EQ((*imported)[2], (*imported)[0]);
    EXPECT_EQ(document_count(), 2);
    for (const auto& document : *imported) {
        EXPECT_EQ(document.company, "ACME");
        EXPECT_EQ(document.source, "  scanner ");
    }

    EXPECT_EQ(import_paths({}).value(), std::vector<DocumentRecord>{});
    const auto blank_source = import_paths({write("c.pdf", "%PDF c")}, "ACME", " \t");
    EXPECT_EQ(blank_source.value().at(0).source, "upload");
}

TEST_F(DocumentImportTest, TheFirstFailureEndsTheImportAndKeepsWhatWasStored) {
    const auto a = write("a.pdf", pdf_bytes);
    const auto missing = (folder_ / "missing.pdf").string();
    const auto b = write("b.png", png_bytes);
    const auto imported = import_paths({a, missing, b});
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error(),
              "Cannot read " + missing + ": No such file or directory (os error 2)");
    EXPECT_EQ(document_count(), 1);
    // A NUL would end the path where the system reads it: "a.pdf" again.
    const auto cut = import_paths({a + std::string(1, '\0') + "/../b.png"});
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error(), "Cannot read " + a + "\\u0000/../b.png: a path cannot hold a NUL character");
    EXPECT_EQ(document_count(), 1);
    EXPECT_EQ(documents::testing::query_text(pool(), "SELECT filename FROM documents"), "a.pdf");
    EXPECT_TRUE(worker_woken());
}

TEST_F(DocumentImportTest, OnlyRegularFilesUpToTheLimitAreRead) {
    const auto fifo = (folder_ / "pipe.pdf").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto at_limit = (folder_ / "at-limit.pdf").string();
    const auto over_limit = (folder_ / "over-limit.pdf").string();
    write("at-limit.pdf", "");
    std::filesystem::resize_file(at_limit, 26'214'400);
    write("over-limit.pdf", "");
    std::filesystem::resize_file(over_limit, 26'214'401);

    // Nothing ever writes to the FIFO: the import must not wait for it.
    EXPECT_EQ(import_paths({fifo}).error(), "Cannot read " + fifo + ": not a regular file");
    EXPECT_EQ(import_paths({folder_.path().string()}).error(),
              "Cannot read " + folder_.path().string() + ": Is a directory (os error 21)");
    EXPECT_EQ(import_paths({over_limit}).error(),
              "File exceeds 25 MB limit (26214401 bytes): " + over_limit);
    const auto stored = import_paths({at_limit});
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(stored->at(0).byte_size, 26'214'400u);
    EXPECT_EQ(document_count(), 1);
}

TEST_F(DocumentImportTest, APageMayImportOnlyThePathsTheUserChose) {
    const auto a = write("a.pdf", pdf_bytes);
    const auto b = write("b.png", png_bytes);
    platform::PathGrants grants;
    grants.grant_file(a);
    const auto imported = import_paths({a, b}, "ACME", "", &grants);
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error(), "Cannot read " + b + ": this path was not chosen in this session");
    EXPECT_EQ(document_count(), 1);
    grants.grant_folder(folder_.path());
    EXPECT_EQ(import_paths({a, b}, "ACME", "", &grants).value().size(), 2u);
}

TEST_F(DocumentImportTest, BytesAreDecodedAndStoredUnderTheTrimmedCompany) {
    const auto imported =
        import_bytes(util::encode_base64(pdf_bytes) + "\r\n", " ACME ", "a.pdf", "", "");
    ASSERT_TRUE(imported.has_value()) << imported.error();
    EXPECT_EQ(imported->company, "ACME");
    EXPECT_EQ(imported->filename, "a.pdf");
    EXPECT_EQ(imported->media_type, "application/pdf");
    EXPECT_EQ(imported->source, "chat_attachment");
    EXPECT_EQ(imported->sha256, documents::sha256_hex(pdf_bytes));
    EXPECT_EQ(imported->status, "pending");

    // The file name is used as given, even empty; the claimed type wins over the bytes.
    const auto named =
        import_bytes(util::encode_base64(png_bytes), "ACME", "", "application/pdf", " chat ");
    ASSERT_TRUE(named.has_value()) << named.error();
    EXPECT_EQ(named->filename, "");
    EXPECT_EQ(named->media_type, "application/pdf");
    EXPECT_EQ(named->source, " chat ");
}

// A name that turns its text around is stored without the marks, so every list, sheet and
// download shows what it is: "invoice-\u202Efdp.exe" would read "invoice-exe.pdf".
TEST_F(DocumentImportTest, NamesAreStoredWithoutMarksThatHideThem) {
    const auto imported = import_bytes(util::encode_base64(pdf_bytes), "ACME",
                                       "invoice-\u202Efdp\u200B.exe", "application/pdf", "");
    ASSERT_TRUE(imported.has_value()) << imported.error();
    EXPECT_EQ(imported->filename, "invoice-fdp.exe");
}

TEST_F(DocumentImportTest, BadBase64IsRefusedWithTheDecodersDescription) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"QUJD\nREVG", "Invalid base64: Invalid symbol 10, offset 4."},
        // Offsets count in the trimmed text.
        {"  \tQUJD\nREVG \n", "Invalid base64: Invalid symbol 10, offset 4."},
        {"data:application/pdf;base64,JVBERi0=", "Invalid base64: Invalid symbol 58, offset 4."},
        {"QUI", "Invalid base64: Invalid padding"},
        {"AB==", "Invalid base64: Invalid last symbol 66, offset 1."},
        {"QU=D", "Invalid base64: Invalid symbol 61, offset 2."},
        {"QUJDR", "Invalid base64: Invalid input length: 5"},
    };
    for (const auto& [text, message] : cases) {
        const auto imported = import_bytes(text);
        ASSERT_FALSE(imported.has_value()) << text;
        EXPECT_EQ(imported.error(), message);
    }
    EXPECT_EQ(document_count(), 0);
}

TEST_F(DocumentImportTest, TheTextLimitIsCheckedBeforeDecodingAndTheSizeLimitAfter) {
    // 52,428,800 symbols pass the length check and decode to 39,321,600 bytes.
    const std::string at_limit(52'428'800, 'A');
    EXPECT_EQ(import_bytes(at_limit).error(), "File exceeds 25 MB limit (39321600 bytes)");
    // One more byte, even a bad one, is refused before anything is decoded.
    EXPECT_EQ(import_bytes(at_limit + "!").error(), "File exceeds 25 MB limit");
    // The largest document fits.
    const auto largest = import_bytes(util::encode_base64(std::string(26'214'400, '\0')));
    ASSERT_TRUE(largest.has_value()) << largest.error();
    EXPECT_EQ(largest->byte_size, 26'214'400u);
}

}  // namespace
}  // namespace zorvane::intake
