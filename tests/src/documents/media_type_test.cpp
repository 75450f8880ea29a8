/*
 * Table-driven checks of sniff_media_type and is_supported_media_type. The first takes a file name
 * and the file's bytes: a known extension settles the answer, otherwise the leading bytes do, and
 * application/octet-stream is the result when neither tells. The second gives a yes or no on a
 * type string. Both sniffing tests draw on the same sample contents.
 */
#include "src/documents/media_type.h"

#include <string>

#include <gtest/gtest.h>

namespace zorvane::documents {
namespace {

using namespace std::string_literals;

const std::string pdf_bytes = "%PDF-1.4";
const std::string png_bytes = "\x89PNG\r\n\x1a\n...."s;
const std::string jpeg_bytes = "\xff\xd8\xff\xe0";
// The s suffix keeps the three NUL bytes. Built from a plain literal, the string would end after
// five bytes and lose its WEBP part.
const std::string webp_bytes = "RIFF\x10\0\0\0WEBPVP8 "s;
// The length 4 keeps the leading NULs. The literal is split because an f straight after \x18 would
// be read as one more hex digit.
const std::string heif_bytes = std::string("\0\0\0\x18", 4) + "ftypmif1";

TEST(SniffMediaType, TheNameDecidesWhenTheTableKnowsItsExtension) {
    struct Case {
        const char* name;
        std::string content;
        const char* expected;
    };
    // A table entry wins even when it is the generic type: blob.bin holds the PDF sample and still
    // gives application/octet-stream. Case is ignored, and only the last extension counts, so
    // folder.pdf/scan.png is a PNG and archive.tar.gz is gzip.
    const Case cases[] = {
        {"Scan.PDF", "not a pdf", "application/pdf"},
        {"photo.Jpg", "", "image/jpeg"},
        {"photo.jfif", "", "image/jpeg"},
        {"photo.jpe", "", "image/jpeg"},
        {"Archive.heif", heif_bytes, "image/heif"},
        {"x.heic", "", "image/heic"},
        {"x.webp", "", "image/webp"},
        {"x.gif", "", "image/gif"},
        {"x.bmp", "", "image/bmp"},
        {"x.tif", "", "image/tiff"},
        {"x.TIFF", "", "image/tiff"},
        {"rows.csv", "", "text/csv"},
        {"notes.txt", "", "text/plain"},
        {"tally.xml", "", "text/xml"},
        {"data.json", "", "application/json"},
        {"bundle.zip", "", "application/zip"},
        {"blob.bin", pdf_bytes, "application/octet-stream"},
        {"blob.dat", png_bytes, "application/octet-stream"},
        {"folder.pdf/scan.png", pdf_bytes, "image/png"},
        {"archive.tar.gz", "", "application/gzip"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sniff_media_type(c.name, c.content), c.expected) << c.name;
    }
}

TEST(SniffMediaType, TheContentDecidesWhenTheNameTellsNothing) {
    struct Case {
        const char* name;
        std::string content;
        const char* expected;
    };
    // The short rows stop just before a match is possible: RIFF, four bytes and WEB make 11, one
    // less than the full mark needs. An ftyp box alone is not enough either, as the mp42 row
    // shows.
    const Case cases[] = {
        {"photo", png_bytes, "image/png"},
        {"scan", pdf_bytes, "application/pdf"},
        {".pdf", png_bytes, "image/png"},  // a name that is only an extension has none
        {"image.unknownext", jpeg_bytes, "image/jpeg"},
        {"trailing.", pdf_bytes, "application/pdf"},
        {"x", webp_bytes, "image/webp"},
        {"x", heif_bytes, "image/heic"},
        {"x", std::string("\0\0\0\x18", 4) + "ftypheic", "image/heic"},
        {"x", std::string("\0\0\0\x18", 4) + "ftypmp42", "application/octet-stream"},
        {"x", "RIFF\x10\0\0\0WEB"s, "application/octet-stream"},  // 11 bytes
        {"x", "%PD", "application/octet-stream"},
        {"x", "\x89PNG\r\n\x1a", "application/octet-stream"},
        {"x", "\xff\xd8", "application/octet-stream"},
        {"x", "", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        // Several rows share the name x, so the size helps to tell them apart.
        EXPECT_EQ(sniff_media_type(c.name, c.content), c.expected)
            << c.name << " / " << c.content.size() << " bytes";
    }
}

TEST(IsSupportedMediaType, ComparesByteForByte) {
    struct Case {
        const char* type;
        bool supported;
    };
    // No case folding or trimming takes place. A type that sniffing can return, such as image/gif
    // or text/csv, may still be unsupported.
    const Case cases[] = {
        {"application/pdf", true}, {"image/png", true},  {"image/jpeg", true},
        {"image/webp", true},      {"image/heic", true}, {"image/heif", true},
        {"image/jpg", false},      {"IMAGE/PNG", false}, {"application/pdf ", false},
        {"image/gif", false},      {"", false},          {"text/csv", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_supported_media_type(c.type), c.supported) << c.type;
    }
}

}  // namespace
}  // namespace zorvane::documents
