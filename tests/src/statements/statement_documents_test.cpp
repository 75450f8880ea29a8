// Statement documents and the statement extracts folder through the command runner.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/util/base64.h"
#include "tests/src/documents/documents_fixture.h"
#include "tests/support/command_fixture.h"
#include "tests/support/file_text.h"

namespace zorvane::statements {
namespace {

using documents::testing::insert_document;
using documents::testing::query_count;
using documents::testing::run_sql;
using nlohmann::json;
namespace fs = std::filesystem;

// Drives the document and statement commands as text. A reply is either JSON or a line starting
// with "error: ", and the helpers below split those two outcomes: reply() and save() expect JSON,
// save_error() hands back the raw text. Rows are seeded and counted straight in the database, so a
// test can compare what a command says with what it stored.
class StatementDocumentsTest : public zorvane::testing::CommandFixture {
  protected:
    documents::ConnectionPool& pool() { return *context->documents->pool; }
    // Only builds the path. The folder appears with the first write_csv(), so a test that writes
    // no file runs without it.
    fs::path extracts() const { return data.path() / "statement-extracts"; }

    // A statement file in the extracts folder; its rows carry its name, so no two files
    // share their content unless asked to.
    fs::path write_csv(const std::string& name, const std::string& header = "date,narration,amount",
                       std::string row = "") {
        fs::create_directories(extracts());
        // The default row for b-1.csv is "01-04-2024,b-1.csv,100". Pass a row of your own to give
        // two files the same bytes.
        if (row.empty()) {
            row = "01-04-2024," + name + ",100";
        }
        const auto path = extracts() / name;
        zorvane::testing::write_file(path, header + "\n" + row + "\n");
        return path;
    }

    // A failed command marks the test as failed but does not stop it: the caller gets a null JSON
    // value, and the error text is never parsed.
    json reply(const std::string& command, const json& arguments) {
        const auto text = call(command, arguments.dump());
        EXPECT_FALSE(text.starts_with("error: ")) << command << ": " << text;
        return text.starts_with("error: ") ? json() : json::parse(text);
    }

    json save(json arguments) {
        // Fills in the company only when the key is absent, so a test can still send a blank one
        // on purpose.
        if (!arguments.contains("company")) {
            arguments["company"] = "ACME";
        }
        return reply("document_save_statement", arguments);
    }

    // Goes around reply(), which would count the expected error as a failure.
    std::string save_error(json arguments) {
        if (!arguments.contains("company")) {
            arguments["company"] = "ACME";
        }
        return call("document_save_statement", arguments.dump());
    }

    json statement_of(const std::string& id) {
        return reply("document_get_statement", {{"id", id}});
    }

    // Counts rows of every company, so a document stored under the wrong one would show up too.
    std::int64_t documents_count() { return query_count(pool(), "SELECT COUNT(*) FROM documents"); }
    std::int64_t mappings_count() {
        return query_count(pool(), "SELECT COUNT(*) FROM document_statements");
    }
};

// A file that cannot be read does not hold back the others: the command answers with an error, yet
// both good files are stored.
TEST_F(StatementDocumentsTest, SyncSavesEveryGoodFileAndNamesTheBadOnes) {
    write_csv("b-1.csv");
    write_csv("A-2.csv");
    write_csv("a-broken.csv", "date,narration", "01-04-2024,no amount");
    // The next entries must stay out of the listing: a file with another extension, a folder whose
    // name ends in .csv, and a link to a file outside the folder.
    zorvane::testing::write_file(extracts() / "notes.txt", "not a statement");
    fs::create_directory(extracts() / "old.csv");
    zorvane::testing::TempFolder elsewhere;
    zorvane::testing::write_file(elsewhere.path() / "x.csv", "date,amount\n01-04-2024,1\n");
    fs::create_symlink(elsewhere.path() / "x.csv", extracts() / "link.csv");

    // The files were written as b-1, A-2, a-broken, so this order comes from sorting and not from
    // creation.
    EXPECT_EQ(reply("list_statement_extracts", json::object()),
              (json{(extracts() / "A-2.csv").string(), (extracts() / "a-broken.csv").string(),
                    (extracts() / "b-1.csv").string()}));

    // The company is sent with spaces around it, and the documents are then found under plain
    // "ACME", so it is trimmed before it is stored. Had the link been followed, the listing below
    // would hold three documents.
    EXPECT_EQ(call("document_sync_statement_extracts", R"({"company":" ACME "})"),
              "error: Some statement files could not be saved: a-broken.csv: CSV missing amount "
              "column");
    const auto listed = reply("document_list", {{"company", "ACME"}});
    ASSERT_EQ(listed.size(), 2U);
    for (const auto& document : listed) {
        EXPECT_EQ(document["mediaType"], "text/csv");
        EXPECT_EQ(document["status"], "ready");
        EXPECT_EQ(document["source"], "generated");
        EXPECT_EQ(document["docType"], "bank_statement");
        EXPECT_TRUE(document["error"].is_null());
        // The path is reported twice, by the statement and by the document, and both must agree.
        // The document also takes its file name from the CSV.
        const auto statement = statement_of(document["id"]);
        EXPECT_EQ(statement["csvPath"], document["statementCsvPath"]);
        EXPECT_EQ(fs::path(statement["csvPath"].get<std::string>()).filename(),
                  fs::path(document["filename"].get<std::string>()));
    }

    fs::remove(extracts() / "a-broken.csv");
    // The reply holds just the documents saved by this run. Both remaining files are mapped
    // already, so it is empty, and without the broken file there is no error either.
    EXPECT_EQ(call("document_sync_statement_extracts", R"({"company":"ACME"})"), "[]");
    // Blank text counts as no company at all.
    EXPECT_EQ(call("document_sync_statement_extracts", R"({"company":"  "})"),
              "error: company is required");
}

// A missing folder is an empty list and not an error, and neither command may create it as a side
// effect.
TEST_F(StatementDocumentsTest, NoFolderMeansNothingAndStaysMissing) {
    EXPECT_EQ(call("list_statement_extracts"), "[]");
    EXPECT_EQ(call("document_sync_statement_extracts", R"({"company":"ACME"})"), "[]");
    EXPECT_FALSE(fs::exists(extracts()));
}

// A statement extracted again lands in a new file; the older file stays in the folder. The
// sync must not move the PDF's mapping back, and settles.
TEST_F(StatementDocumentsTest, SyncAfterAReExtractionSettles) {
    insert_document(pool(), {.id = "pdf", .company = "ACME", .filename = "March statement.pdf"});
    // Without the digits after the dash, both CSV names fit "March statement.pdf". A sync that
    // went by name alone could therefore hand the PDF to the older file.
    const auto first = write_csv("March_statement-100.csv");
    EXPECT_EQ(save({{"documentId", "pdf"}, {"csvPath", first.string()}})["statementCsvPath"], first.string());
    const auto second = write_csv("March_statement-200.csv");
    // A second save for the same document replaces its mapping, which leaves the -100 file with
    // none.
    EXPECT_EQ(save({{"documentId", "pdf"}, {"csvPath", second.string()}})["statementCsvPath"],
              second.string());

    const auto synced = reply("document_sync_statement_extracts", {{"company", "ACME"}});
    EXPECT_EQ(statement_of("pdf")["csvPath"], second.string());
    // The -100 file gets a document of its own, while the PDF stays with the -200 file.
    ASSERT_EQ(synced.size(), 1U);
    EXPECT_EQ(synced[0]["statementCsvPath"], first.string());
    // Now both files are mapped, so a further run has nothing to do. If the runs took the PDF from
    // each other, this reply would not be empty.
    EXPECT_EQ(call("document_sync_statement_extracts", R"({"company":"ACME"})"), "[]");
    EXPECT_EQ(statement_of("pdf")["csvPath"], second.string());
}

// The same content in two files: the second is already a document mapped to the first,
// so the sync passes it over (every time) and a save names that document.
TEST_F(StatementDocumentsTest, AFileWhoseContentIsMappedElsewhereIsNotMovedOver) {
    // The row is passed in because the default one carries the file name and would make the
    // contents differ.
    const auto first = write_csv("a.csv", "date,narration,amount", "01-04-2024,same,1");
    const auto second = write_csv("b.csv", "date,narration,amount", "01-04-2024,same,1");
    const auto synced = reply("document_sync_statement_extracts", {{"company", "ACME"}});
    ASSERT_EQ(synced.size(), 1U);
    // The skipped b.csv is neither saved nor reported as an error, so a lasting duplicate does not
    // make each sync fail.
    EXPECT_EQ(call("document_sync_statement_extracts", R"({"company":"ACME"})"), "[]");
    const std::string id = synced[0]["id"];
    EXPECT_EQ(statement_of(id)["csvPath"], first.string());
    // A direct save asks for this one file, so unlike the sync it must say why nothing was saved.
    EXPECT_EQ(save_error({{"csvPath", second.string()}}),
              "error: Document " + id + " (a.csv) already holds this content as the statement " +
                  first.string());
    EXPECT_EQ(statement_of(id)["csvPath"], first.string());
}

// Only files of the extracts folder can become statements: no other file of the data
// folder (the databases, the session, the blobs) may be read or stored.
TEST_F(StatementDocumentsTest, PathsOutsideTheExtractsFolderAreRefused) {
    // Read from the data folder, the relative path at the end of the list below names this very
    // file. It is refused all the same.
    write_csv("real.csv");
    // This link has a .csv name and sits in the right folder, but leads to the database. Checking
    // the path's text would not be enough to refuse it.
    fs::create_symlink(data.path() / "documents" / "documents.db", extracts() / "db.csv");
    const auto before = documents_count();
    // The path with ".." begins with the extracts folder and still leaves it, so comparing the
    // start of the text is not enough either. The folder itself is no statement file and is
    // refused too.
    for (const auto& path :
         {data.path() / "documents" / "documents.db", data.path() / "oauth-session.json",
          extracts() / ".." / "documents" / "documents.db", extracts() / "db.csv",
          extracts(), fs::path("/etc/passwd"), fs::path("statement-extracts/real.csv")}) {
        // json("{}") is a string of two characters, and json() is null, which here means the key
        // is left out. The path must be refused whether or not the caller brings an extraction.
        for (const auto& extraction : {json("{}"), json()}) {
            json arguments{{"csvPath", path.string()}};
            if (!extraction.is_null()) {
                arguments["extractionJson"] = extraction;
            }
            EXPECT_EQ(save_error(arguments), "error: Path is outside the app data directory")
                << path;
        }
    }
    // A refusal must come before anything is written, so both tables are checked as well as the
    // message.
    EXPECT_EQ(documents_count(), before);
    EXPECT_EQ(mappings_count(), 0);
}

TEST_F(StatementDocumentsTest, TheNewestImageOrPdfOfTheSameNameWins) {
    const auto csv = write_csv("March statement-17.csv");
    // The PDF is older than the CSV document in the first round (1 January against 15 January) and
    // newer in the second (1 February). It wins both times, so a CSV document is no candidate,
    // whatever its date.
    for (const bool pdf_first : {true, false}) {
        SCOPED_TRACE(pdf_first);
        // Both rounds insert the same ids, so the documents of the first must go.
        run_sql(pool(), "DELETE FROM documents");
        const documents::testing::DocumentRow pdf{.id = "pdf", .company = "ACME",
                                                  .sha256 = std::string(64, '1'),
                                                  .filename = "March statement.pdf",
                                                  .created_at = pdf_first ? "2024-01-01T00:00:00Z"
                                                                          : "2024-02-01T00:00:00Z"};
        insert_document(pool(), pdf);
        insert_document(pool(), {.id = "csv", .company = "ACME", .sha256 = std::string(64, '2'),
                                 .filename = "March statement.csv",
                                 .created_at = "2024-01-15T00:00:00Z"});
        // The name fits as well as the PDF's does; the media type alone rules this row out.
        run_sql(pool(), "UPDATE documents SET media_type = 'text/csv' WHERE id = 'csv'");
        // The newest of the three, but the digits in a document's own name count: "March
        // statement-17" is not "March statement". The number is dropped from the CSV's name only.
        insert_document(pool(), {.id = "digits", .company = "ACME", .sha256 = std::string(64, '3'),
                                 .filename = "March statement-17.pdf",
                                 .created_at = "2024-03-01T00:00:00Z"});
        // No documentId is given, so the document has to be found by name.
        EXPECT_EQ(save({{"csvPath", csv.string()}})["id"], "pdf");
    }
}

// A sync passes over a document it has just mapped: the second file of the same name
// becomes a document of its own instead of taking the PDF from the first.
TEST_F(StatementDocumentsTest, ASyncMapsADocumentFoundByNameOnce) {
    insert_document(pool(), {.id = "pdf", .company = "ACME", .sha256 = std::string(64, '1'),
                             .filename = "March statement.pdf"});
    // Both files fit the PDF's name. They are taken in name order, so -17 gets it and -18 comes
    // too late.
    const auto first = write_csv("March statement-17.csv");
    const auto second = write_csv("March statement-18.csv");
    const auto synced = reply("document_sync_statement_extracts", {{"company", "ACME"}});
    ASSERT_EQ(synced.size(), 2U);
    EXPECT_EQ(synced[0]["id"], "pdf");
    EXPECT_EQ(synced[0]["statementCsvPath"], first.string());
    EXPECT_NE(synced[1]["id"], "pdf");
    EXPECT_EQ(synced[1]["mediaType"], "text/csv");
    EXPECT_EQ(synced[1]["statementCsvPath"], second.string());
    EXPECT_EQ(statement_of("pdf")["csvPath"], first.string());
}

// The sync writes its documents and mappings as one: when the database refuses one
// mapping, no file of the run is saved, and the next run saves them all.
TEST_F(StatementDocumentsTest, ASyncThatFailsHalfWaySavesNothing) {
    const auto a = write_csv("a-1.csv");
    write_csv("b-2.csv");
    write_csv("c-3.csv");
    // Refuses the mapping of the second file only. The first file has been handled by then, so the
    // zero counts below show that its rows were taken back.
    run_sql(pool(),
            "CREATE TRIGGER refuse_b BEFORE INSERT ON document_statements "
            "WHEN NEW.csv_path LIKE '%b-2.csv' BEGIN SELECT RAISE(ABORT, 'refused by the test'); "
            "END");
    // Compare the unreadable file in the first test: that one is named and the rest are saved,
    // whereas a database error ends the whole run and its message is passed on as it is.
    EXPECT_EQ(call("document_sync_statement_extracts", R"({"company":"ACME"})"),
              "error: refused by the test");
    EXPECT_EQ(documents_count(), 0);
    EXPECT_EQ(mappings_count(), 0);

    // While the trigger exists, each further run would fail in the same way.
    run_sql(pool(), "DROP TRIGGER refuse_b");
    const auto synced = reply("document_sync_statement_extracts", {{"company", "ACME"}});
    ASSERT_EQ(synced.size(), 3U);
    EXPECT_EQ(documents_count(), 3);
    EXPECT_EQ(mappings_count(), 3);
    // Each document's blob is the file's bytes.
    const auto bytes = reply("document_read_base64", {{"id", synced[0]["id"]}});
    EXPECT_EQ(bytes, util::encode_base64(zorvane::testing::read_file(a)));
    EXPECT_EQ(call("document_sync_statement_extracts", R"({"company":"ACME"})"), "[]");
}

// The cases share one PDF and run in order, each replacing the mapping left by the one before. The
// checks after the loop rely on the last save, which points back at statement.csv.
TEST_F(StatementDocumentsTest, SaveEdgeCases) {
    insert_document(pool(), {.id = "pdf", .company = "ACME", .sha256 = std::string(64, '1'),
                             .filename = "scan.pdf", .status = "failed"});
    const auto csv = write_csv("statement.csv");
    // The doc_type column lets the file itself choose a type. statement.csv has no such column, so
    // there the reader falls back to bank_statement.
    const auto typed = write_csv("typed.csv", "date,narration,amount,doc_type",
                                 "01-04-2024,card,5,credit_card_statement");
    struct Case {
        std::string name;
        json arguments;
        std::string doc_type;
        // Checks of the stored JSON, by key; null: the key is missing.
        json stored;
    };
    // The cases rank the sources of a document's type. The extraction's docType beats the
    // argument, the file's own column beats the argument, and the argument beats the reader's
    // default. A docType spelled "Credit_Card_Statement" is kept in the stored JSON, but the
    // document still becomes a bank_statement.
    const std::vector<Case> cases{
        {"spaced id", {{"documentId", " pdf\t"}, {"csvPath", " " + csv.string() + " "}},
         "bank_statement", {{"csvPath", csv.string()}, {"documentId", "pdf"}}},
        {"non-JSON extraction",
         {{"documentId", "pdf"}, {"csvPath", csv.string()}, {"extractionJson", "not json"}},
         "bank_statement", json{{"csvPath", csv.string()}, {"documentId", "pdf"}}},
        {"JSON type wins over the argument",
         {{"documentId", "pdf"}, {"csvPath", csv.string()},
          {"extractionJson", R"({"docType":"credit_card_statement"})"},
          {"docType", "bank_statement"}},
         "credit_card_statement", {{"docType", "credit_card_statement"}}},
        {"a type in another case counts for nothing",
         {{"documentId", "pdf"}, {"csvPath", csv.string()},
          {"extractionJson", R"({"docType":"Credit_Card_Statement"})"}},
         "bank_statement", {{"docType", "Credit_Card_Statement"}}},
        {"the argument wins over the reader's default",
         {{"documentId", "pdf"}, {"csvPath", csv.string()}, {"docType", "credit_card_statement"}},
         "credit_card_statement", {{"docType", "credit_card_statement"}}},
        {"a type the file chose wins over the argument",
         {{"documentId", "pdf"}, {"csvPath", typed.string()}, {"docType", "bank_statement"}},
         "credit_card_statement", {{"docType", "credit_card_statement"}}},
    };
    for (const auto& [name, arguments, doc_type, stored] : cases) {
        SCOPED_TRACE(name);
        const auto document = save(arguments);
        EXPECT_EQ(document["id"], "pdf");
        EXPECT_EQ(document["docType"], doc_type);
        EXPECT_EQ(document["status"], "failed");  // a PDF keeps its status
        // The extraction is stored as text inside the reply, so it needs a parse of its own.
        const auto statement = json::parse(statement_of("pdf")["extractionJson"].get<std::string>());
        for (const auto& [key, value] : stored.items()) {
            EXPECT_EQ(statement[key], value) << key;
        }
        // Exactly csvPath and documentId: nothing of the unreadable text may be kept.
        if (name == "non-JSON extraction") {
            EXPECT_EQ(statement.size(), 2U);
        }
    }

    // Valid JSON that is not an object is stored without csvPath or documentId, which have no
    // place in an array. It is written out again in compact form, so the space is lost.
    save({{"documentId", "pdf"}, {"csvPath", csv.string()}, {"extractionJson", "[1, 2]"}});
    EXPECT_EQ(statement_of("pdf")["extractionJson"], "[1,2]");

    // The message shows the trimmed id, so trimming comes before the lookup.
    EXPECT_EQ(save_error({{"documentId", " nope "}, {"csvPath", csv.string()}}),
              "error: Document not found: nope");
    EXPECT_EQ(save_error({{"csvPath", " \t"}}), "error: csvPath is required");
    // The blank company gets past save_error() because the key is present. The file itself is a
    // good one, so only the missing owner can cause the error.
    EXPECT_EQ(save_error({{"company", " "}, {"csvPath", write_csv("other.csv").string()}}),
              "error: company or documentId is required");
    // The lookup trims the id, but the reply repeats it as it was sent. The error below does the
    // same, hence its two spaces before "other".
    const auto spaced = reply("document_get_statement", {{"id", " pdf "}});
    EXPECT_EQ(spaced["documentId"], " pdf ");
    EXPECT_EQ(spaced["csvPath"], csv.string());
    EXPECT_EQ(call("document_get_statement", R"({"id":" other"})"),
              "error: No statement mapping for document:  other");
}

// A PDF waiting for extraction whose statement is saved is ready: it leaves the queue.
TEST_F(StatementDocumentsTest, APendingPdfWithASavedStatementIsReady) {
    // Pending is the status that a save changes; the failed PDF in SaveEdgeCases keeps its own.
    insert_document(pool(), {.id = "pdf", .company = "ACME", .sha256 = std::string(64, '1'),
                             .filename = "scan.pdf", .status = "pending"});
    const auto document =
        save({{"documentId", "pdf"}, {"csvPath", write_csv("statement.csv").string()}});
    EXPECT_EQ(document["status"], "ready");
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM documents WHERE status = 'pending'"), 0);
}

TEST_F(StatementDocumentsTest, ACsvWithoutADocumentBecomesAReadyCsvDocument) {
    const auto csv = write_csv("June-1718000000.csv");
    // The filename argument does not name the new document, which is called after the CSV. It is
    // only kept in the extraction JSON, as checked below.
    const auto document = save({{"company", " ACME "}, {"csvPath", csv.string()}, {"filename", "June.pdf"}});
    EXPECT_EQ(document["company"], "ACME");
    EXPECT_EQ(document["filename"], "June-1718000000.csv");
    EXPECT_EQ(document["mediaType"], "text/csv");
    EXPECT_EQ(document["source"], "generated");
    EXPECT_EQ(document["status"], "ready");
    EXPECT_EQ(document["statementCsvPath"], csv.string());
    const auto statement = json::parse(statement_of(document["id"])["extractionJson"].get<std::string>());
    EXPECT_EQ(statement["filename"], "June.pdf");
    // Saved again without an id: the same document, found through its mapping.
    EXPECT_EQ(save({{"csvPath", csv.string()}})["id"], document["id"]);
    // A second document here would mean that the repeated save had missed the mapping.
    EXPECT_EQ(documents_count(), 1);
}

}  // namespace
}  // namespace zorvane::statements
