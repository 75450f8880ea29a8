// The ZIP export: entry names, the archive as an independent reader (Python's zipfile)
// sees it, and what a failure leaves behind.
#include "src/intake/zip_export.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/documents/blob_store.h"
#include "src/intake/sanitize_file_name.h"
#include "src/util/text.h"
#include "tests/src/documents/documents_fixture.h"

namespace zorvane::intake {
namespace {

using documents::testing::insert_document;
namespace fs = std::filesystem;

// Separators become underscores, so the result is always one path component: "../../etc/passwd"
// turns into ".._.._etc_passwd", whose dots no longer climb anywhere. A name with nothing left, or
// only dots, becomes "document".
TEST(SanitizeFileName, KeepsNamesInsideTheirFolder) {
    // The NUL case passes its length of 12 because a plain literal would end at the NUL. Device
    // names match in any letter case and with an extension, so "con.txt" gets an underscore, while
    // "COM10.pdf" and "console.pdf" are not device names and stay.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"scan.pdf", "scan.pdf"},
        {"  Invoice March.pdf\t", "Invoice March.pdf"},
        {"2024/03\\bank.pdf", "2024_03_bank.pdf"},
        {"", "document"},
        {" \u3000 ", "document"},
        {".", "document"},
        {"..", "document"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"a:b?.pdf", "a_b_.pdf"},
        {"x*y\"z<w>v|u.pdf", "x_y_z_w_v_u.pdf"},
        {std::string("nul\0byte.pdf", 12), "nul_byte.pdf"},
        {"line\nbreak\x7f.pdf", "line_break_.pdf"},
        {"c1\u0085control.pdf", "c1_control.pdf"},
        {"report. . ", "report"},
        {"notes...", "notes"},
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"Com1.pdf", "_Com1.pdf"},
        {"lpt9", "_lpt9"},
        {"COM10.pdf", "COM10.pdf"},
        {"console.pdf", "console.pdf"},
        {"Rechnung März.pdf", "Rechnung März.pdf"},
        {"bad\xff.pdf", "bad\uFFFD.pdf"},
        {".env", ".env"},
        // Marks that turn the text around would show "invoice\u202Efdp.exe" as "invoiceexe.pdf".
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"\u202A\u202B\u202C\u202Dx\u2066\u2067\u2068\u2069.pdf", "x.pdf"},
        {"\u2069", "document"},
        // The marks of direction and those that show as nothing go too; the joiners Indian
        // scripts write with stay.
        {"left\u200Eright\u2065\u206A.pdf", "leftright\u2065\u206A.pdf"},
        {"\uFEFFin\u200Bvo\u200Fi\u061Cce\u2060.pdf", "invoice.pdf"},
        {"\u0915\u094D\u200D\u0937.pdf", "\u0915\u094D\u200D\u0937.pdf"},
    };
    for (const auto& [name, cleaned] : cases) {
        EXPECT_EQ(sanitize_file_name(name), cleaned) << name;
    }
}

// No file system takes a name past 255 bytes: long names are cut between characters, and a
// short extension stays.
TEST(SanitizeFileName, LongNamesAreCutBetweenCharacters) {
    // 300 characters make 600 bytes here and 900 for the euro signs, both well past the limit.
    std::string accents;
    for (int index = 0; index < 300; ++index) {
        accents += "\u00E9";  // two bytes
    }
    std::string euros;
    for (int index = 0; index < 300; ++index) {
        euros += "\u20AC";  // three bytes
    }
    struct Case {
        std::string name;
        std::string cleaned;
    };
    // With ".pdf" kept, 251 bytes remain; two-byte characters fill only 250 of them, so that name
    // ends up at 254 bytes. Three-byte characters fit 85 times into 255 exactly. The 300 letters
    // after "x." are too long to be kept as an extension, so that name is simply cut at 255.
    const std::vector<Case> cases{
        {accents + ".pdf", accents.substr(0, 250) + ".pdf"},
        {euros, euros.substr(0, 255)},
        {std::string(254, 'a') + ".pdf", std::string(251, 'a') + ".pdf"},
        {std::string(255, 'a'), std::string(255, 'a')},
        {"x." + std::string(300, 'b'), "x." + std::string(253, 'b')},
        // A cut that leaves a dot or a space at the end drops it, as for any name.
        {std::string(254, 'a') + " " + std::string(10, 'b'), std::string(254, 'a')},
    };
    for (const auto& [name, cleaned] : cases) {
        const auto result = sanitize_file_name(name);
        // A failure prints the length, since the names themselves are hundreds of bytes long.
        EXPECT_EQ(result, cleaned) << name.size();
        // The limit and the valid UTF-8 are checked apart from the expected text, so a mistake in
        // the table cannot hide a breach of either.
        EXPECT_LE(result.size(), 255U);
        EXPECT_TRUE(util::is_valid_utf8(result));
    }
}

// Names are cleaned first and compared afterwards, so "a/b", "a\b" and "a_b" all compete for
// "a_b". Names that differ only in letter case count as different.
TEST(ZipEntryNames, RepeatedNamesTakeTheNextFreeNumber) {
    const auto names_of = [](const std::vector<std::string>& filenames) {
        std::vector<ExportEntry> entries;
        for (const auto& filename : filenames) {
            entries.push_back({filename, ""});
        }
        return zip_entry_names(entries);
    };
    using Names = std::vector<std::string>;
    // The number goes before the last extension, as in "data.tar (2).gz"; the leading dot of
    // ".env" starts no extension, nor does one followed by text with a space. Numbers already
    // taken are skipped: after "a (2).pdf" and "a.pdf", another "a.pdf" becomes "a (3).pdf". For
    // long names the stem gives way: 247 letters, 4 bytes of " (2)" and 4 of ".pdf" make 255.
    const std::vector<std::pair<Names, Names>> cases{
        {{"scan.pdf", "scan.pdf", "scan.pdf"}, {"scan.pdf", "scan (2).pdf", "scan (3).pdf"}},
        {{"README", "README"}, {"README", "README (2)"}},
        {{".env", ".env"}, {".env", ".env (2)"}},
        {{"notes.", "notes"}, {"notes", "notes (2)"}},
        {{"report.final version", "report.final version"},
         {"report.final version", "report.final version (2)"}},
        {{"data.tar.gz", "data.tar.gz"}, {"data.tar.gz", "data.tar (2).gz"}},
        {{"", " "}, {"document", "document (2)"}},
        {{"Invoice.pdf", "invoice.pdf"}, {"Invoice.pdf", "invoice.pdf"}},
        {{"a.pdf", "a.pdf", "a (2).pdf"}, {"a.pdf", "a (2).pdf", "a (2) (2).pdf"}},
        {{"a (2).pdf", "a.pdf", "a.pdf"}, {"a (2).pdf", "a.pdf", "a (3).pdf"}},
        {{"a/b", "a\\b", "a_b"}, {"a_b", "a_b (2)", "a_b (3)"}},
        // A numbered long name still fits in 255 bytes.
        {{std::string(300, 'a') + ".pdf", std::string(300, 'a') + ".pdf"},
         {std::string(251, 'a') + ".pdf", std::string(247, 'a') + " (2).pdf"}},
        {{std::string(300, 'a'), std::string(300, 'a')},
         {std::string(255, 'a'), std::string(251, 'a') + " (2)"}},
    };
    for (const auto& [filenames, expected] : cases) {
        EXPECT_EQ(names_of(filenames), expected) << filenames.front();
    }
}

// What Python's zipfile reads from an archive: whether testzip finds a fault, and each
// entry's name, time, method, mode and UTF-8 flag.
nlohmann::json read_with_python(const fs::path& archive) {
    // testzip reads each entry and checks its CRC, giving None, and so a JSON null, when all
    // match. The upper 16 bits of external_attr hold the Unix mode, and flag bit 0x800 marks a
    // name stored as UTF-8.
    static constexpr std::string_view script = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    entries = [{"name": i.filename, "time": list(i.date_time), "method": i.compress_type,
                "mode": i.external_attr >> 16, "utf8": bool(i.flag_bits & 0x800),
                "size": i.file_size} for i in z.infolist()]
    print(json.dumps({"bad": z.testzip(), "entries": entries}))
)";
    const auto script_path = archive.parent_path() / "read_zip.py";
    // The unnamed stream is closed at the end of this statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(script_path) << script;
    const auto command = "python3 '" + script_path.string() + "' '" + archive.string() + "'";
    FILE* output = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[65536];
    // Reads until the pipe is empty, and only then may pclose wait for Python; output can come in
    // several pieces.
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, output)) > 0;) {
        text.append(buffer, count);
    }
    EXPECT_EQ(::pclose(output), 0) << text;
    // The script lies beside the archive, so it has to go before a test lists that folder.
    fs::remove(script_path);
    return nlohmann::json::parse(text);
}

// Uses two folders: the fixture's holds the database and the blobs, and out_ takes the archives. A
// listing of out_ therefore shows only what an export, or the test itself, put there.
class ZipExportTest : public documents::testing::DocumentsDatabaseTest {
  protected:
    // A document with its blob; the content is unique to it unless given.
    std::string add(const std::string& filename, std::string content = "") {
        const auto id = "doc-" + std::to_string(++count_);
        // Empty content stands for "make it unique", so a document of zero bytes cannot be added
        // through this helper.
        if (content.empty()) {
            content = "content of " + id;
        }
        // The row carries the digest of the bytes in the blob, which is how the export gets from
        // an id to the content.
        const auto sha = documents::sha256_hex(content);
        EXPECT_TRUE(documents::write_blob(folder_.path(), sha, content).has_value());
        insert_document(pool(), {.id = id, .sha256 = sha, .filename = filename});
        return id;
    }

    // Without grants any destination is taken; with grants the destination must have been granted
    // first.
    std::expected<ZipExportResult, std::string> export_zip(const std::vector<std::string>& ids,
                                                           const std::string& dest,
                                                           const platform::PathGrants* grants = nullptr) {
        return export_documents_zip(pool(), folder_.path(), ids, dest, grants);
    }

    // Looks at one level only and gives subfolders by name like files.
    static std::set<std::string> files_in(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    zorvane::testing::TempFolder out_;
    int count_ = 0;
};

// In the POSIX form of TZ the minus sign means ahead of UTC, so the zone set here is five and a
// half hours ahead. An archive stamped with local time would fall far outside the bounds checked
// at the end.
TEST_F(ZipExportTest, AnArchiveOfCleanDistinctNamesWithOneUtcTime) {
    // Entry times must be UTC whatever the local zone is.
    ::setenv("TZ", "IST-5:30", 1);
    ::tzset();
    std::vector<std::string> ids;
    for (const auto* name : {"scan.pdf", "scan.pdf", "scan.pdf", "2024/03\\bank.pdf", "..",
                             "a:b?.pdf", "a.pdf", "a.pdf", "a (2).pdf", "x.desktop",
                             "Rechnung März.pdf"}) {
        ids.push_back(add(name));
    }
    // A blank id must be skipped and white space around an id trimmed, so these 12 ids still give
    // 11 files. After the insertion index 2 is the second "scan.pdf".
    ids.insert(ids.begin() + 1, "  ");
    ids[2] = " " + ids[2] + "\n";
    // Neither "new" nor "folder" exists yet, so the export has to create both.
    const auto dest = out_.path() / "new" / "folder" / "docs.zip";
    // Taken on both sides of the export, so the stored time can be checked without knowing the
    // exact second.
    const auto before = std::time(nullptr);
    const auto result = export_zip(ids, " " + dest.string() + " ");
    const auto after = std::time(nullptr);
    ::unsetenv("TZ");
    ::tzset();
    // The time zone is reset before this line because a failed ASSERT returns at once and would
    // leave it set for later tests.
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->path, dest.string());
    EXPECT_EQ(result->file_count, 11U);
    // byte_size is the size of the finished archive, not the sum of the documents in it.
    EXPECT_EQ(result->byte_size, fs::file_size(dest));
    EXPECT_EQ(files_in(dest.parent_path()), std::set<std::string>{"docs.zip"});
    EXPECT_EQ(fs::status(dest).permissions() & fs::perms::others_write, fs::perms::none);

    const auto archive = read_with_python(dest);
    EXPECT_TRUE(archive["bad"].is_null());
    std::vector<std::string> names;
    std::set<nlohmann::json> times;
    for (const auto& entry : archive["entries"]) {
        names.push_back(entry["name"]);
        times.insert(entry["time"]);
        // Method 8 is deflate.
        EXPECT_EQ(entry["method"], 8);
        // 0100644 is a regular file without execute permission, which must hold for "x.desktop" as
        // well.
        EXPECT_EQ(entry["mode"], 0100644);
        // Only the name with a letter outside ASCII carries the UTF-8 flag.
        EXPECT_EQ(entry["utf8"], entry["name"] == "Rechnung März.pdf") << entry["name"];
    }
    // Entries follow the order of the ids, and numbering runs over the cleaned names in that
    // order.
    EXPECT_EQ(names, (std::vector<std::string>{"scan.pdf", "scan (2).pdf", "scan (3).pdf",
                                               "2024_03_bank.pdf", "document", "a_b_.pdf",
                                               "a.pdf", "a (2).pdf", "a (2) (2).pdf", "x.desktop",
                                               "Rechnung März.pdf"}));
    ASSERT_EQ(times.size(), 1U);
    // DOS times have two-second steps.
    const auto time = *times.begin();
    // std::tm counts years from 1900 and months from 0, while zipfile gives the full year and
    // months from 1.
    std::tm stored{};
    stored.tm_year = time[0].get<int>() - 1900;
    stored.tm_mon = time[1].get<int>() - 1;
    stored.tm_mday = time[2];
    stored.tm_hour = time[3];
    stored.tm_min = time[4];
    stored.tm_sec = time[5];
    // timegm reads the fields as UTC, whereas mktime would apply the local zone.
    const auto stored_seconds = ::timegm(&stored);
    // Rounding down to an even second can put the stored time one second before the export began,
    // but not after it ended.
    EXPECT_GE(stored_seconds, before - 2);
    EXPECT_LE(stored_seconds, after);
}

TEST_F(ZipExportTest, RefusalsComeBeforeAnyFileIsTouched) {
    const auto known = add("a.pdf");
    const auto dest = out_.path() / "docs.zip";
    struct Case {
        std::vector<std::string> ids;
        std::string dest;
        std::string message;
    };
    // The order of the cases shows the order of the checks: with no ids and a blank destination,
    // the destination is reported first. An unknown id is named in its trimmed form, and a known
    // id beside it does not rescue the export.
    const std::vector<Case> cases{
        {{}, "   ", "dest_path is required"},
        {{known}, "\t", "dest_path is required"},
        {{}, dest.string(), "ids is required"},
        {{"", "  "}, dest.string(), "No documents to export"},
        {{known, known, " missing\t"}, dest.string(), "Document not found: missing"},
        {{" nope "}, (out_.path() / "sub" / "docs.zip").string(), "Document not found: nope"},
    };
    for (const auto& [ids, dest_path, message] : cases) {
        const auto result = export_zip(ids, dest_path);
        ASSERT_FALSE(result.has_value()) << message;
        EXPECT_EQ(result.error(), message);
    }
    // This also shows that the "sub" folder of the last case was not created.
    EXPECT_TRUE(files_in(out_.path()).empty());

    // A NUL would end the path where the system reads it: "docs.zip" would be written.
    const std::string nul_path = dest.string() + std::string("\0.pdf", 5);
    EXPECT_EQ(export_zip({known}, nul_path).error(), "a path cannot hold a NUL character");
    // Too many documents, or too many bytes, are refused before anything is written.
    std::vector<std::string> many;
    // None of these ids exists, so getting the message about the number shows that the count is
    // checked before the documents are looked up.
    for (int index = 0; index < 10'001; ++index) {
        many.push_back("id-" + std::to_string(index));
    }
    EXPECT_EQ(export_zip(many, dest.string()).error(),
              "Too many documents to export: at most 10,000 at once");
    std::vector<std::string> large;
    // The rows claim 1,600 MiB each and have no blobs, so the total must come from the recorded
    // sizes. Three make 4,800 MiB, past the 4,096 allowed, while two would still fit.
    for (const std::string name : {"big-1", "big-2", "big-3"}) {
        insert_document(pool(), {.id = name, .sha256 = std::string(63, 'f') + name.back(),
                                 .filename = "big.pdf",
                                 .byte_size = std::int64_t{1600} << 20});
        large.push_back(name);
    }
    EXPECT_EQ(export_zip(large, dest.string()).error(),
              "The documents to export are larger than 4 GiB together");
    EXPECT_TRUE(files_in(out_.path()).empty());

    // Nothing is granted yet, so the same id and destination are refused now and accepted once the
    // folder is granted.
    platform::PathGrants grants;
    EXPECT_EQ(export_zip({known}, dest.string(), &grants).error(),
              "this path was not chosen in this session");
    grants.grant_folder(out_.path());
    EXPECT_TRUE(export_zip({known}, dest.string(), &grants).has_value());
}

// A blob that cannot be read ends the export with the file system's text; the archive is
// never half there: an existing file keeps its bytes and no temporary file remains.
TEST_F(ZipExportTest, AFailureLeavesTheDestinationAsItWas) {
    const auto first = add("a.pdf");
    const auto second = add("b.pdf", "bytes of b");
    const auto third = add("c.pdf");
    // Removes only the blob and keeps the row, so the lookup of all three ids succeeds and the
    // export fails midway, after the first document.
    ASSERT_TRUE(documents::delete_blob(folder_.path(), documents::sha256_hex("bytes of b")));
    const auto dest = out_.path() / "docs.zip";
    std::ofstream(dest) << "old archive";

    const auto result = export_zip({first, second, third}, dest.string());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
    std::ifstream kept(dest);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old archive");
    // A partly written archive under any other name would show up here.
    EXPECT_EQ(files_in(out_.path()), std::set<std::string>{"docs.zip"});

    // A folder standing at the destination is not replaced.
    fs::create_directory(out_.path() / "folder.zip");
    // The "create zip: " prefix marks a failure at the destination; the blob failure above comes
    // without one.
    EXPECT_EQ(export_zip({first}, (out_.path() / "folder.zip").string()).error(),
              "create zip: Is a directory (os error 21)");
}

// An id named again (also with other white space) is exported once; 10,000 ids are taken.
TEST_F(ZipExportTest, EachDocumentIsExportedOnce) {
    const auto first = add("a.pdf");
    const auto second = add("b.pdf");
    // With the loop below the list reaches 10,002 entries but names only two documents. It is
    // still accepted, so the limit counts different ids and not the length of the list.
    std::vector<std::string> ids{first, second, " " + first + "\t", first};
    for (int index = 0; index < 9'998; ++index) {
        ids.push_back(second);
    }
    const auto dest = out_.path() / "docs.zip";
    const auto result = export_zip(ids, dest.string());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->file_count, 2U);
    const auto archive = read_with_python(dest);
    std::vector<std::string> names;
    for (const auto& entry : archive["entries"]) {
        names.push_back(entry["name"]);
    }
    // Each document keeps the place of its first mention.
    EXPECT_EQ(names, (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

TEST_F(ZipExportTest, AnExistingArchiveIsReplacedWhole) {
    const auto dest = out_.path() / "docs.zip";
    // The old file is far larger than the new archive, so writing over it without dropping the
    // rest would leave 100,000 bytes and fail the size checks.
    std::ofstream(dest) << std::string(100'000, 'x');
    const auto result = export_zip({add("a.pdf", "tiny")}, dest.string());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->byte_size, fs::file_size(dest));
    EXPECT_LT(result->byte_size, 1000U);
    EXPECT_EQ(read_with_python(dest)["entries"].size(), 1U);
}

}  // namespace
}  // namespace zorvane::intake
