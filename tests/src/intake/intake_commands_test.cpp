// E-mail intake items and the intake queries through the command runner.
#include <algorithm>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/intake/email_intake.h"
#include "src/util/base64.h"
#include "tests/src/documents/documents_fixture.h"
#include "tests/support/command_fixture.h"
#include "tests/support/file_text.h"

namespace zorvane::intake {
namespace {

using documents::testing::query_count;
using documents::testing::query_text;
using documents::testing::run_sql;

// The default content of an import. Items that use it carry identical bytes, which is what lets
// several of them end up at one document.
const std::string pdf_bytes = "%PDF-1.7\n1 0 obj << >> endobj\n%%EOF\n";

// A complete item with all eight fields. The mime type has capitals and a parameter on purpose, so
// each import that keeps it also passes through the normalising of declared types.
nlohmann::json item(const std::string& id, const std::string& received_at = "2024-05-01T10:00:00Z",
                    const std::string& org = "org1") {
    return {{"id", id},
            {"runId", "r1"},
            {"receivedAt", received_at},
            {"sender", "a@b.in"},
            {"subject", "Bill"},
            {"filename", "bill.pdf"},
            {"mime", "application/PDF; name=bill.pdf"},
            {"orgId", org}};
}

// Tests send e-mail items through the commands, then read the documents and email_intake_items
// tables to see what was kept. Two things are followed throughout: the item, one row per mail
// attachment, and the document, one per company and content, to which several items can point.
// Where threads or very large inputs are needed, import_intake_item is called directly on a store.
class IntakeCommandsTest : public zorvane::testing::CommandFixture {
  protected:
    documents::ConnectionPool& pool() { return *context->documents->pool; }

    // A function named call in this class hides the inherited one, so the text version has to be
    // reached by its qualified name.
    std::string call(const std::string& command, const nlohmann::json& arguments) {
        return CommandFixture::call(command, arguments.dump());
    }

    // An error reply is not JSON, so it becomes a null value after the failed expectation, and the
    // test can go on without a parse exception.
    nlohmann::json reply(const std::string& command, const nlohmann::json& arguments) {
        const auto text = call(command, arguments);
        EXPECT_FALSE(text.starts_with("error: ")) << text;
        return text.starts_with("error: ") ? nlohmann::json() : nlohmann::json::parse(text);
    }

    // The default company has spaces around it, so tests that expect "ACME" in a row also show
    // that the name is trimmed before it is stored.
    nlohmann::json import(const nlohmann::json& intake_item, const std::string& company = " ACME ",
                          const std::string& bytes = pdf_bytes) {
        return reply("intake_import_item", {{"item", intake_item},
                                            {"company", company},
                                            {"dataBase64", util::encode_base64(bytes)}});
    }

    // A column name cannot be bound as an SQL parameter, so it is joined into the statement; only
    // the id is bound. The tests pass fixed names.
    std::string document_column(const std::string& id, const std::string& column) {
        return query_text(pool(), "SELECT " + column + " FROM documents WHERE id = ?", {id});
    }

    // SQL NULL is returned as the text "NULL", which keeps it apart from an empty string. The
    // error test relies on this: a failed item has the company "" but the document_id NULL.
    std::string item_column(const std::string& id, const std::string& column) {
        return query_text(pool(),
                          "SELECT COALESCE(" + column +
                              ", 'NULL') FROM email_intake_items "
                              "WHERE item_id = ?",
                          {id});
    }

    // Gives each caller its own store object over the same database, data folder and log, so two
    // threads can import at once without sharing the object.
    DocumentStore store() { return {*context->documents, data.path(), log}; }
};

TEST_F(IntakeCommandsTest, AnImportStoresTheAttachmentOncePerCompanyAndRecordsTheItem) {
    // Three items with the same bytes follow: the first creates a document, the second finds it
    // again in the same company, and the third, for Beta, gets a document of its own.
    const auto first = import(item("i1"));
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["alreadyExisted"], false);
    const std::string id = first["documentId"];
    EXPECT_EQ(first.size(), 2u);
    // "application/PDF; name=bill.pdf" is a PDF: read, not "unsupported".
    EXPECT_EQ(document_column(id, "status"), "pending");
    EXPECT_EQ(document_column(id, "media_type"), "application/pdf");
    EXPECT_EQ(document_column(id, "source"), "email");
    EXPECT_EQ(document_column(id, "company"), "ACME");
    EXPECT_EQ(item_column("i1", "document_id"), id);
    EXPECT_EQ(item_column("i1", "company"), "ACME");
    EXPECT_EQ(item_column("i1", "error"), "NULL");

    // A new item with known content still gets its own row, pointing to the existing document;
    // alreadyExisted tells the caller that nothing new was stored.
    const auto second = import(item("i2"));
    EXPECT_EQ(second["documentId"], id);
    EXPECT_EQ(second["alreadyExisted"], true);
    EXPECT_EQ(item_column("i2", "document_id"), id);

    const auto elsewhere = import(item("i3"), "Beta");
    EXPECT_NE(elsewhere["documentId"], id);
    EXPECT_EQ(elsewhere["alreadyExisted"], false);

    // The log holds one JSON object per line, with other messages among them, so the lines are
    // picked by their message before they are counted.
    std::vector<nlohmann::json> lines;
    for (const auto& line : zorvane::testing::read_lines(data.path() / "logs" / "sablewick.log")) {
        auto parsed = nlohmann::json::parse(line);
        if (parsed["message"] == "email attachment imported") {
            lines.push_back(std::move(parsed));
        }
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["source"], "intake");
    // The exact comparison also rules out extra fields. The company is the trimmed one, and the
    // line for a known content reports the status of the document it found.
    EXPECT_EQ(lines[1]["data"], (nlohmann::json{{"itemId", "i2"},
                                                {"documentId", id},
                                                {"filename", "bill.pdf"},
                                                {"company", "ACME"},
                                                {"receivedAt", "2024-05-01T10:00:00Z"},
                                                {"alreadyExisted", true},
                                                {"status", "pending"}}));
    // Every import wakes the worker, a known content too.
    EXPECT_TRUE(context->documents->document_queue_notify->wait_for(std::chrono::milliseconds(0)));
}

TEST_F(IntakeCommandsTest, TwoItemsOfOneAttachmentImportedAtOnceShareOneDocument) {
    const auto input = [](const std::string& id) {
        return IntakeItemInput{.id = id,
                               .run_id = "r1",
                               .received_at = "2024-05-01T10:00:00Z",
                               .filename = "bill.pdf",
                               .org_id = "org1"};
    };
    const auto base64 = util::encode_base64(pdf_bytes);
    // Each round uses a new company, so the document does not exist yet when the two threads
    // start, and both may try to create it. Repeating this ten times gives them more chances to
    // overlap.
    for (int round = 0; round < 10; ++round) {
        const auto company = "Company " + std::to_string(round);
        std::expected<IntakeImportResult, std::string> first;
        std::expected<IntakeImportResult, std::string> second;
        {
            // A std::jthread joins when it is destroyed, so the end of this block waits for both
            // imports. Without the block the results would be read while the threads may still be
            // writing them.
            std::jthread one([&] {
                first = import_intake_item(store(), input("a" + company), company, base64);
            });
            std::jthread two([&] {
                second = import_intake_item(store(), input("b" + company), company, base64);
            });
        }
        ASSERT_TRUE(first.has_value()) << first.error();
        ASSERT_TRUE(second.has_value()) << second.error();
        EXPECT_EQ(first->document_id, second->document_id);
    }
    // Ten rounds leave ten documents, one per company, and twenty items, all with a document and
    // none with an error, so neither thread's import was lost.
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM documents"), 10);
    EXPECT_EQ(query_count(pool(),
                          "SELECT COUNT(*) FROM email_intake_items WHERE error IS NULL "
                          "AND document_id IS NOT NULL"),
              20);
}

TEST_F(IntakeCommandsTest, DeclaredTypesAreNormalisedBeforeTheyDecide) {
    // The right-hand side is what counts as declared. Nothing, blank text, parameters alone and
    // octet-stream all become "not declared"; other types lose their parameters and outer spaces
    // and are put in lower case.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" ; name=x", std::nullopt},
        {"application/octet-stream", std::nullopt},
        {"Application/Octet-Stream; name=bill.pdf", std::nullopt},
        {"application/PDF; name=bill.pdf", "application/pdf"},
        {" IMAGE/PNG ", "image/png"},
        {"text/csv;charset=utf-8", "text/csv"},
    };
    for (const auto& [mime, declared] : cases) {
        EXPECT_EQ(declared_media_type(mime), declared) << mime.value_or("none");
    }
    // Octet-stream is worked out from the name and the content; a declared type other
    // than one we read stays what it was declared.
    auto octets = item("i1");
    octets["mime"] = "application/octet-stream";
    EXPECT_EQ(document_column(import(octets)["documentId"], "status"), "pending");
    auto csv = item("i2");
    csv["mime"] = "Text/CSV; charset=utf-8";
    // The item is still named bill.pdf, yet the document stays text/csv and unsupported: a
    // specific declared type wins over the file name.
    const std::string csv_id = import(csv, "ACME", "a,b\n1,2\n")["documentId"];
    EXPECT_EQ(document_column(csv_id, "status"), "unsupported");
    EXPECT_EQ(document_column(csv_id, "media_type"), "text/csv");
}

// An item row can hold an error first and a document later, but not the other way round. The steps
// go through both directions.
TEST_F(IntakeCommandsTest, ErrorsAreRecordedOnceAndGiveWayToAnImport) {
    auto failed = item("i1", "2024-05-01T10:00:00Z", "org-first");
    EXPECT_EQ(call("intake_record_error", {{"item", failed}, {"error", "too big"}}), "null");
    // A second report with another organisation and message must change nothing; the first one
    // stands. The company is empty because a failed item has not been assigned to one.
    failed["orgId"] = "org-second";
    EXPECT_EQ(call("intake_record_error", {{"item", failed}, {"error", "other"}}), "null");
    EXPECT_EQ(item_column("i1", "error"), "too big");
    EXPECT_EQ(item_column("i1", "company"), "");
    EXPECT_EQ(item_column("i1", "document_id"), "NULL");

    // The same item id comes back with other details. The import fills in document and company and
    // clears the error, but the sender, subject, file name, time and organisation first recorded
    // are kept, even where the new value is null.
    auto again = item("i1", "2030-01-01T00:00:00Z", "org-third");
    again["sender"] = "x@y.in";
    again["subject"] = nullptr;
    again["filename"] = "renamed.pdf";
    const std::string id = import(again)["documentId"];
    EXPECT_EQ(item_column("i1", "document_id"), id);
    EXPECT_EQ(item_column("i1", "error"), "NULL");
    EXPECT_EQ(item_column("i1", "company"), "ACME");
    EXPECT_EQ(item_column("i1", "org_id"), "org-first");
    EXPECT_EQ(item_column("i1", "sender"), "a@b.in");
    EXPECT_EQ(item_column("i1", "subject"), "Bill");
    EXPECT_EQ(item_column("i1", "filename"), "bill.pdf");
    EXPECT_EQ(item_column("i1", "received_at"), "2024-05-01T10:00:00Z");

    // An error for an imported item changes nothing.
    EXPECT_EQ(call("intake_record_error", {{"item", item("i1")}, {"error", "late"}}), "null");
    EXPECT_EQ(item_column("i1", "error"), "NULL");
    EXPECT_EQ(item_column("i1", "document_id"), id);
}

TEST_F(IntakeCommandsTest, KnownIdsIncludeFailedItemsAndItemsWhoseDocumentIsGone) {
    const std::string id = import(item("imported"))["documentId"];
    ASSERT_EQ(call("intake_record_error", {{"item", item("failed")}, {"error", "x"}}), "null");
    // Deleting the document leaves its item row behind with an empty document reference, so the
    // item still counts as known.
    ASSERT_EQ(call("document_delete", {{"id", id}}), "null");

    // 81 ids take two statements: an id in both chunks is answered once per chunk.
    std::vector<std::string> ids(81, "unknown");
    // Positions 0 to 2 fall in the first chunk of 80 and position 80 is alone in the second. The
    // repeat at position 2 adds nothing, so the answer has three entries: two from the first chunk
    // and one from the second.
    ids[0] = "imported";
    ids[1] = "failed";
    ids[2] = "imported";
    ids[80] = "imported";
    auto known = nlohmann::json::parse(call("intake_known_item_ids", {{"itemIds", ids}}))
                     .get<std::vector<std::string>>();
    ASSERT_EQ(known.size(), 3u);
    EXPECT_EQ(known[2], "imported");  // the second chunk's
    // The order within a chunk is not relied on, so the list is sorted before comparing. The entry
    // of the second chunk has to be checked before this, as sorting loses its place.
    std::sort(known.begin(), known.end());
    EXPECT_EQ(known, (std::vector<std::string>{"failed", "imported", "imported"}));
    EXPECT_EQ(reply("intake_items_by_ids", {{"itemIds", {"imported"}}})[0]["documentId"], nullptr);

    // No ids: no statement at all, so even a missing table is not noticed.
    run_sql(pool(), "DROP TABLE email_intake_items");
    EXPECT_EQ(call("intake_known_item_ids", {{"itemIds", nlohmann::json::array()}}), "[]");
    EXPECT_EQ(call("intake_items_by_ids", {{"itemIds", nlohmann::json::array()}}), "[]");
    // Empty and blank document ids are dropped first, so this list counts as empty too.
    EXPECT_EQ(call("intake_items_for_documents", {{"documentIds", {"", " "}}}), "[]");
    EXPECT_EQ(call("intake_known_item_ids", {{"itemIds", {"x"}}}),
              "error: no such table: email_intake_items");
}

TEST_F(IntakeCommandsTest, ItemsOfDocumentsComeOncePerItemInReceiptOrder) {
    // The items are imported out of time order, so the expected order cannot come from the order
    // of insertion. "late" and "early" share one document, "middle" and "same-time" another.
    const std::string shared = import(item("late", "2024-05-03T00:00:00Z"))["documentId"];
    import(item("early", "2024-05-01T00:00:00Z"));
    const std::string other =
        import(item("middle", "2024-05-02T00:00:00Z"), "ACME", "other")["documentId"];
    import(item("same-time", "2024-05-02T00:00:00Z"), "ACME", "other");

    // Both "late" and "early" belong to this document, and the single answer is the one received
    // last. The full comparison also shows that the run id and the mime type are not part of it.
    const auto latest = reply("intake_item_for_document", {{"documentId", shared}});
    EXPECT_EQ(latest, (nlohmann::json{{"itemId", "late"},
                                      {"orgId", "org1"},
                                      {"documentId", shared},
                                      {"company", "ACME"},
                                      {"sender", "a@b.in"},
                                      {"subject", "Bill"},
                                      {"filename", "bill.pdf"},
                                      {"receivedAt", "2024-05-03T00:00:00Z"}}));
    // A document without an item gives null and not an error.
    EXPECT_EQ(call("intake_item_for_document", {{"documentId", "nothing"}}), "null");

    std::vector<std::string> found;
    // The request has a blank id and names one document twice. The items of both documents come
    // back as one list by receipt time, not grouped by document.
    for (const auto& record :
         reply("intake_items_for_documents", {{"documentIds", {other, " ", shared, other}}})) {
        found.push_back(record["itemId"]);
    }
    // "middle" and "same-time" share a receipt time; the repeated document brings them
    // again behind each other, and each is answered once.
    EXPECT_EQ(found, (std::vector<std::string>{"early", "middle", "same-time", "late"}));
}

// Sets up four documents: a mailed PDF, a mailed file of an unsupported type, a failed one of
// another company and an upload with a task. Only the unsupported one is missing from the answer.
TEST_F(IntakeCommandsTest, ReceivedDocumentsAreTheMailedAndTaskUploadsThatCanBeRead) {
    const std::string mailed = import(item("i1"))["documentId"];
    auto csv = item("i2");
    csv["mime"] = "text/csv";
    const std::string unsupported = import(csv, "ACME", "a,b\n")["documentId"];
    const std::string failed = import(item("i3"), "Beta", "failed pdf")["documentId"];
    // The fixed times here and below place the failed document first and the upload last, with the
    // mailed one, stamped at import, between them: the list runs from the oldest change to the
    // newest.
    run_sql(pool(),
            "UPDATE documents SET status = 'failed', updated_at = '2000-01-01T00:00:00Z' "
            "WHERE id = ?",
            {failed});
    const auto uploaded =
        reply("document_import_bytes", {{"company", "ACME"},
                                        {"filename", "task.pdf"},
                                        {"mediaType", ""},
                                        {"dataBase64", util::encode_base64("task")},
                                        {"source", ""}});
    ASSERT_EQ(call("document_request_task", {{"id", uploaded["id"]}}), "null");
    // Set after the task request, so that no time written by that command can replace this one.
    run_sql(pool(), "UPDATE documents SET updated_at = '2100-01-01T00:00:00Z' WHERE id = ?",
            {uploaded["id"].get<std::string>()});
    import(item("i4"));  // the same content again: one row, two items

    const auto received = reply("intake_received_documents", nlohmann::json::object());
    ASSERT_EQ(received.size(), 3u) << received;
    // No company was given, so documents of Beta and ACME come together, each with just id,
    // company and status. A failed document is still listed.
    EXPECT_EQ(received[0],
              (nlohmann::json{{"id", failed}, {"company", "Beta"}, {"status", "failed"}}));
    EXPECT_EQ(received[1]["id"], mailed);
    EXPECT_EQ(received[2]["id"], uploaded["id"]);
    (void)unsupported;
}

TEST_F(IntakeCommandsTest, TheBase64TextIsMeasuredBeforeItIsDecoded) {
    // Exactly at the limit: decoded, then refused by the store for its size.
    const std::string at_limit(52'428'800, 'A');
    const IntakeItemInput big{.id = "big",
                              .run_id = "r1",
                              .received_at = "2024-05-01T10:00:00Z",
                              .filename = "bill.pdf",
                              .org_id = "org1"};
    EXPECT_EQ(import_intake_item(store(), big, "ACME", at_limit).error(),
              "File exceeds 25 MB limit (39321600 bytes)");
    // One character over the limit, yet only the first four are base64 and the rest are spaces.
    // The refusal goes by the length of the raw text, and its message has no byte count because
    // nothing was decoded.
    std::string over(52'428'801, ' ');
    over.replace(0, 4, "QUJD");
    EXPECT_EQ(import_intake_item(store(), big, "ACME", over).error(), "File exceeds 25 MB limit");

    // "QQ" lacks its two padding characters, and the decoder demands them.
    EXPECT_EQ(call("intake_import_item",
                   {{"item", item("bad")}, {"company", "ACME"}, {"dataBase64", "QQ"}}),
              "error: Invalid base64: Invalid padding");
    // None of the three refused imports leaves a document or an item behind; a failure is recorded
    // on an item only through intake_record_error.
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM documents"), 0);
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM email_intake_items"), 0);
}

TEST_F(IntakeCommandsTest, TheItemIsReadFromAnObjectOrAnArrayOfEight) {
    // The array form gives the fields by position: id, run, receipt time, sender, subject, file
    // name, mime type, organisation. Sender, subject and mime type may be null, and null is stored
    // as SQL NULL.
    const auto as_array = nlohmann::json::array(
        {"i1", "r1", "2024-05-01T10:00:00Z", nullptr, nullptr, "bill.pdf", nullptr, "org1"});
    EXPECT_EQ(call("intake_record_error", {{"item", as_array}, {"error", "x"}}), "null");
    EXPECT_EQ(item_column("i1", "sender"), "NULL");

    // Without its last element the array is refused as a whole; a missing organisation is not
    // filled in.
    auto seven = as_array;
    seven.erase(7);
    EXPECT_EQ(call("intake_record_error", {{"item", seven}, {"error", "x"}}),
              "error: invalid args `item` for command `intake_record_error`: invalid length 7, "
              "expected struct IntakeItemInput with 8 elements");
    // The organisation is required in the object form too: null, which the sender may be, is
    // refused here.
    auto no_org = item("i2");
    no_org["orgId"] = nullptr;
    EXPECT_EQ(call("intake_record_error", {{"item", no_org}, {"error", "x"}}),
              "error: invalid args `item` for command `intake_record_error`: invalid type: null, "
              "expected a string");
}

}  // namespace
}  // namespace zorvane::intake
