/*
 * Drives store_document against a temporary database, data folder and log, and checks what a store
 * can leave behind: a row, a blob file found by the content's SHA-256, a log line and a wake-up
 * for the worker. Company and digest together identify a document, so a repeat answers the row
 * that exists, while another company gets its own row over the same blob. The later tests force
 * the awkward orders: many threads storing at once, a removal running alongside, a row appearing
 * just before the insert, and failures in the database or the file system.
 */
#include "src/intake/store_document.h"

#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "src/documents/blob_store.h"
#include "src/documents/document_queries.h"
#include "src/documents/document_removal.h"
#include "tests/src/intake/intake_fixture.h"
#include "tests/support/temp_folder.h"

namespace zorvane::intake {
namespace {

using documents::DocumentRecord;
using documents::testing::query_text;
using documents::testing::run_sql;

// Tests that need other content append to this, which changes the digest and so makes a different
// document.
const std::string pdf_bytes = "%PDF-1.7\n1 0 obj << >> endobj\n%%EOF\n";

// The store() with arguments declared here hides the fixture's store() without them, so the
// fixture's has to be called by its qualified name.
class StoreDocumentTest : public testing::IntakeTest {
  protected:
    std::expected<DocumentRecord, std::string> store(
        std::string_view bytes, std::string_view company = "ACME",
        std::string_view filename = "bill.pdf", std::string_view source = "upload",
        std::optional<std::string_view> media_type = std::nullopt) {
        return store_document(IntakeTest::store(), {.bytes = bytes,
                                                    .company = company,
                                                    .filename = filename,
                                                    .source = source,
                                                    .media_type = media_type});
    }

    // value() throws if blob_path refuses the digest, which ends the test instead of carrying on
    // with an empty path.
    std::filesystem::path blob_of(const std::string& sha256) {
        return documents::blob_path(folder_.path(), sha256).value();
    }
};

TEST_F(StoreDocumentTest, ANewDocumentIsABlobARowALogLineAndAWakeUp) {
    const auto stored = store(pdf_bytes, "ACME", "bill.pdf", "upload");
    ASSERT_TRUE(stored.has_value()) << stored.error();

    // The fixed 4 and the [89ab] after it are the version and variant digits of a random UUID.
    // regex_match needs the whole id to fit, so nothing may stand before or after it.
    EXPECT_TRUE(std::regex_match(
        stored->id,
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(stored->company, "ACME");
    EXPECT_EQ(stored->sha256, documents::sha256_hex(pdf_bytes));
    EXPECT_EQ(stored->filename, "bill.pdf");
    EXPECT_EQ(stored->media_type, "application/pdf");
    EXPECT_EQ(stored->byte_size, pdf_bytes.size());
    EXPECT_EQ(stored->status, "pending");
    EXPECT_EQ(stored->source, "upload");
    EXPECT_EQ(stored->link_count, 0u);
    // These fields must hold no value at all, which is not the same as an empty text or a zero.
    EXPECT_EQ(stored->page_count, std::nullopt);
    EXPECT_EQ(stored->doc_type, std::nullopt);
    EXPECT_EQ(stored->error, std::nullopt);
    EXPECT_EQ(stored->statement_csv_path, std::nullopt);
    EXPECT_TRUE(
        std::regex_match(stored->created_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    // The two times must be the same text; separate clock readings could fall on either side of a
    // second and differ.
    EXPECT_EQ(stored->updated_at, stored->created_at);
    // The row reads back as the answer.
    EXPECT_EQ(documents::get_document(pool(), stored->id).value(), *stored);

    EXPECT_EQ(zorvane::testing::read_file(blob_of(stored->sha256)), pdf_bytes);
    struct stat info {};
    ASSERT_EQ(::stat(blob_of(stored->sha256).c_str(), &info), 0);
    // The mask drops the file type bits. 0600 lets the owner read and write and gives group and
    // others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto lines = logged("document stored");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["level"], "info");
    EXPECT_EQ(lines[0]["source"], "documents");
    // The whole object is compared, so a key added to the log line fails the test just as a
    // missing one does.
    EXPECT_EQ(lines[0]["data"], (nlohmann::json{{"documentId", stored->id},
                                                {"filename", "bill.pdf"},
                                                {"source", "upload"},
                                                {"company", "ACME"},
                                                {"mediaType", "application/pdf"},
                                                {"bytes", pdf_bytes.size()},
                                                {"status", "pending"}}));
    // The first call takes the wake-up, so the second shows that no other one is waiting.
    EXPECT_TRUE(worker_woken());
    EXPECT_FALSE(worker_woken());
}

TEST_F(StoreDocumentTest, TheSameContentAgainAnswersTheFirstDocumentUnchanged) {
    const auto first = store(pdf_bytes, "ACME", "bill.pdf", "upload").value();
    run_sql(pool(), "UPDATE documents SET status = 'failed', error = 'no text'");
    // Takes the wake-up of the first store; otherwise the check after the second store would find
    // that one.
    ASSERT_TRUE(worker_woken());

    const auto again = store(pdf_bytes, "ACME", "copy.pdf", "email");
    ASSERT_TRUE(again.has_value()) << again.error();
    // Only the two columns changed by the SQL differ from the first answer. The filename, the
    // source and updated_at must stay as they were, although the second call brings a new name and
    // source.
    auto expected = first;
    expected.status = "failed";
    expected.error = "no text";
    EXPECT_EQ(*again, expected);
    EXPECT_EQ(document_count(), 1);
    // A failed document found again is not queued again.
    EXPECT_FALSE(worker_woken());

    const auto lines = logged("document already stored (same content)");
    ASSERT_EQ(lines.size(), 1u);
    // The plain keys describe the refused copy and the "stored" keys the row that was there
    // before, so both names and both sources can be told apart.
    EXPECT_EQ(lines[0]["data"], (nlohmann::json{{"documentId", first.id},
                                                {"filename", "copy.pdf"},
                                                {"storedFilename", "bill.pdf"},
                                                {"storedSource", "upload"},
                                                {"storedAt", first.created_at},
                                                {"status", "failed"},
                                                {"source", "email"},
                                                {"company", "ACME"}}));
}

TEST_F(StoreDocumentTest, TwoCompaniesGetTwoDocumentsSharingOneBlob) {
    const auto first = store(pdf_bytes, "ACME").value();
    // An empty company is a value of its own, not a wildcard that would match the ACME row.
    const auto second = store(pdf_bytes, "").value();
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(second.company, "");
    EXPECT_EQ(document_count(), 2);
    // Company names compare exactly.
    EXPECT_NE(store(pdf_bytes, "acme").value().id, first.id);
    // Three stores have run by now, and the blob's folder must still hold a single entry. A second
    // copy or a leftover temporary file would raise the count.
    const auto shard = blob_of(first.sha256).parent_path();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shard), {}), 1);
}

TEST_F(StoreDocumentTest, TwentyFiveMebibytesAreTheLimitAndAnOversizedStoreLeavesNothing) {
    // 25 * 1024 * 1024 = 26,214,400 bytes. The limit itself is accepted, and one byte more is
    // refused.
    const std::string at_limit(26'214'400, 'x');
    const auto stored = store(at_limit, "ACME", "big.bin");
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(stored->byte_size, 26'214'400u);

    // A data folder that does not exist yet stays that way.
    zorvane::testing::TempFolder elsewhere;
    const auto data_folder = elsewhere / "data";
    const std::string over_limit(26'214'401, 'x');
    // Calls store_document directly because the helper always passes the fixture's own data
    // folder. The database is still the fixture's, so a row from this call would show in the count
    // below.
    const auto refused = store_document({*state_, data_folder, log_}, {.bytes = over_limit,
                                                                       .company = "ACME",
                                                                       .filename = "bigger.bin",
                                                                       .source = "upload",
                                                                       .media_type = std::nullopt});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "File exceeds 25 MB limit (26214401 bytes)");
    // The size has to be checked before any folder is created for the blob.
    EXPECT_FALSE(std::filesystem::exists(data_folder));
    // The one row is the document stored at the limit.
    EXPECT_EQ(document_count(), 1);
}

TEST_F(StoreDocumentTest, AnEmptyDocumentIsStoredUnderTheDigestOfNothing) {
    const auto stored = store("", "ACME", "empty.txt").value();
    // This is the SHA-256 of zero bytes; empty content takes the same path as any other and gets a
    // real, empty blob file.
    EXPECT_EQ(stored.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(stored.byte_size, 0u);
    EXPECT_EQ(stored.media_type, "text/plain");
    EXPECT_EQ(stored.status, "unsupported");
    EXPECT_TRUE(std::filesystem::exists(blob_of(stored.sha256)));
}

// A given type wins once trimmed, even over a PNG signature. A missing or blank one falls back to
// the file name's extension in any letter case, then to the leading bytes, then to
// application/octet-stream. The status compares the type exactly, so "Application/PDF" and a type
// with a charset are both unsupported.
TEST_F(StoreDocumentTest, MediaTypesAreGivenTrimmedOrWorkedOutAndDecideTheStatus) {
    const std::string png = "\x89PNG\r\n\x1a\n and the rest";
    const struct {
        std::string bytes;
        std::string filename;
        std::optional<std::string> given;
        std::string media_type;
        std::string status;
    } cases[] = {
        {"a", "a.bin", " application/pdf\t", "application/pdf", "pending"},
        {"b", "b.bin", "Application/PDF", "Application/PDF", "unsupported"},
        {"c", "c.bin", "application/pdf; charset=binary", "application/pdf; charset=binary",
         "unsupported"},
        {"d", "d.pdf", std::nullopt, "application/pdf", "pending"},  // the name, not the bytes
        {"e", "e.PDF", "  ", "application/pdf", "pending"},
        {"%PDF-1.4 f", "scan", "", "application/pdf", "pending"},
        {png, "photo", std::nullopt, "image/png", "pending"},
        {png, "photo.pdf", "application/pdf", "application/pdf", "pending"},
        {"g", "rows.csv", std::nullopt, "text/csv", "unsupported"},
        {"h", "notes", "text/csv", "text/csv", "unsupported"},
        {"i", "unknown", std::nullopt, "application/octet-stream", "unsupported"},
    };
    // Each case gets its own company because two of them share the PNG bytes. Under one company
    // "photo.pdf" would be answered with the row of "photo", with the type image/png and no
    // wake-up.
    int company = 0;
    for (const auto& c : cases) {
        // The view points into the case's own string, which outlives the call.
        const auto given = c.given ? std::optional<std::string_view>(*c.given) : std::nullopt;
        const auto stored =
            store(c.bytes, "company " + std::to_string(company++), c.filename, "upload", given);
        ASSERT_TRUE(stored.has_value()) << stored.error();
        EXPECT_EQ(stored->media_type, c.media_type) << c.filename;
        EXPECT_EQ(stored->status, c.status) << c.filename;
        // Only a document the worker can read wakes it.
        EXPECT_EQ(worker_woken(), c.status == "pending") << c.filename;
    }
}

TEST_F(StoreDocumentTest, SixteenThreadsStoringTheSameBytesGetOneDocument) {
    // Sized before the threads start, so each one writes its own element without a lock and
    // nothing is reallocated.
    std::vector<std::string> ids(16);
    {
        // The jthreads join when this block ends, so the checks after it see every id and every
        // log line.
        std::vector<std::jthread> threads;
        for (std::size_t index = 0; index < ids.size(); ++index) {
            // index is captured by value because the loop goes on changing its own copy while the
            // threads run.
            threads.emplace_back([&, index] {
                const auto stored =
                    store(pdf_bytes, "ACME", "copy " + std::to_string(index) + ".pdf", "upload");
                // A failure here leaves only this thread's lambda; the test goes on to the checks
                // below.
                ASSERT_TRUE(stored.has_value()) << stored.error();
                ids[index] = stored->id;
            });
        }
    }
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
    EXPECT_EQ(document_count(), 1);
    // Of the 16 calls exactly one inserts, and the other 15 must report the existing document.
    EXPECT_EQ(logged("document stored").size(), 1u);
    EXPECT_EQ(logged("document already stored (same content)").size(), 15u);
}

TEST_F(StoreDocumentTest, AStoreRacingTheRemovalOfTheSameContentNeverLeavesARowWithoutItsBlob) {
    // The threads interleave differently from run to run, so many rounds are needed to meet the
    // bad order: the removal sees no other user of the blob, the store finds the blob in place and
    // adds its row, and the removal then deletes the file.
    for (int round = 0; round < 100; ++round) {
        // The round number makes new content, so every round starts with a single row using the
        // blob.
        const auto content = pdf_bytes + std::to_string(round);
        const auto old_document = store(content, "Company A").value();
        {
            std::jthread removing([&] {
                EXPECT_TRUE(documents::remove_document(pool(), folder_.path(), old_document.id)
                                .has_value());
            });
            std::jthread storing([&] { EXPECT_TRUE(store(content, "Company B").has_value()); });
        }
        const auto kept = documents::find_document_by_sha(pool(), "Company B", old_document.sha256);
        // The outer value says that the query worked, the inner one that a row was found.
        ASSERT_TRUE(kept.has_value() && kept->has_value());
        ASSERT_TRUE(std::filesystem::exists(blob_of(old_document.sha256))) << "round " << round;
    }
}

TEST_F(StoreDocumentTest, ContentStoredByAnotherProcessMeanwhileIsAnsweredNotRefused) {
    // Stands in for another process that stores the same content for the company between
    // this store's lookup and its insert.
    run_sql(pool(), R"(CREATE TRIGGER other_process BEFORE INSERT ON documents
WHEN NEW.filename = 'late.pdf'
BEGIN
  INSERT INTO documents (id, company, sha256, filename, media_type, byte_size, status, source,
                         created_at, updated_at)
  VALUES ('other-process', NEW.company, NEW.sha256, 'first.pdf', 'application/pdf',
          NEW.byte_size, 'pending', 'email', '2024-01-02T03:04:05Z', '2024-01-02T03:04:05Z');
END)");
    // The trigger fires inside this call's insert, after its lookup found nothing. Its WHEN clause
    // leaves out the row it inserts itself, which is named first.pdf. An insert that failed on the
    // duplicate would also undo the trigger's row, so finding that row shows the conflict was
    // passed over.
    const auto stored = store(pdf_bytes, "ACME", "late.pdf", "upload");
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(stored->id, "other-process");
    EXPECT_EQ(stored->filename, "first.pdf");
    EXPECT_EQ(document_count(), 1);
    // This call added no row, so it has no work to announce.
    EXPECT_FALSE(worker_woken());
    const auto lines = logged("document already stored (same content)");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["data"]["storedSource"], "email");
    EXPECT_EQ(lines[0]["data"]["filename"], "late.pdf");
    EXPECT_TRUE(logged("document stored").empty());
}

TEST_F(StoreDocumentTest, DatabaseAndFileSystemFailuresStoreNothing) {
    run_sql(pool(), R"(CREATE TRIGGER refuse BEFORE INSERT ON documents
BEGIN SELECT RAISE(ABORT, 'refused by the test'); END)");
    const auto refused = store(pdf_bytes);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "refused by the test");
    EXPECT_EQ(document_count(), 0);
    EXPECT_FALSE(worker_woken());
    EXPECT_TRUE(logged("document stored").empty());
    // The blob written before the insert stays; a later store uses it.
    EXPECT_TRUE(std::filesystem::exists(blob_of(documents::sha256_hex(pdf_bytes))));
    // Without this the trigger would go on refusing rows, and the empty table below would prove
    // nothing about the file failure.
    run_sql(pool(), "DROP TRIGGER refuse");

    // A blob that cannot be written: a file stands where its two-digit folder belongs.
    const auto other = pdf_bytes + "other";
    // This digest must begin with other digits than that of pdf_bytes, whose folder already exists
    // and would leave no room for a file of that name.
    const auto shard = blob_of(documents::sha256_hex(other)).parent_path();
    zorvane::testing::write_file(shard, "in the way");
    const auto unwritable = store(other);
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_EQ(unwritable.error(), "Not a directory (os error 20)");
    // The blob is written before the row, so a failed write must leave no row pointing at nothing.
    EXPECT_EQ(document_count(), 0);
    EXPECT_FALSE(worker_woken());
}

}  // namespace
}  // namespace zorvane::intake
