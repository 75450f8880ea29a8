/*
 * Runs the document queries on a test database and compares what they return with rows inserted by
 * hand. Lists exist in two forms, as records from list_documents() and as text from
 * list_documents_json(), and the list tests require both to agree to the byte or to fail with the
 * same message. Around them stand tests for single lookups, inserts, status changes, queue counts,
 * deletion and links. Many expectations rest on SQLite's own rules, such as text comparison of
 * dates, loosely typed columns and unique constraints, so the inserted values are picked to sit
 * right at those edges.
 */
#include "src/documents/document_queries.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/reply_encoders.h"
#include "src/documents/document_rows.h"
#include "tests/src/documents/documents_fixture.h"

namespace zorvane::documents {
namespace {

using testing::DocumentsDatabaseTest;
using testing::insert_document;
using testing::insert_link;
using testing::query_text;
using testing::run_sql;

// Adds short ways to insert and list documents on top of the database fixture. Going through
// listed() checks the records and the written JSON in one call, so a new filter case covers both.
class DocumentQueriesTest : public DocumentsDatabaseTest {
  protected:
    // The id is appended to the default hash because one company cannot hold the same hash twice.
    // A row "apr-01" gets the 64 default characters followed by "apr-01", which keeps the rows
    // apart without each test inventing hashes.
    void add(const std::string& id, const std::string& created_at,
             std::optional<std::string> doc_type = std::nullopt, std::string status = "ready",
             std::string company = "Acme Ltd") {
        insert_document(pool(), {.id = id,
                                 .company = std::move(company),
                                 .sha256 = testing::DocumentRow{}.sha256 + id,
                                 .status = std::move(status),
                                 .doc_type = std::move(doc_type),
                                 .created_at = created_at});
    }

    // The list written row by row is the list of records written as a reply.
    void expect_same_json(std::string_view company, const DocumentListFilter& filter = {}) {
        const auto documents = list_documents(pool(), company, filter);
        const auto json = list_documents_json(pool(), company, filter);
        ASSERT_TRUE(documents.has_value() && json.has_value());
        // Whole strings are compared, so order, field names, escaping and the treatment of missing
        // values all have to match. The database must not change between the two queries.
        EXPECT_EQ(*json, records::encode_reply(*documents));
    }

    std::vector<std::string> listed(const DocumentListFilter& filter,
                                    std::string_view company = "Acme Ltd") {
        const auto documents = list_documents(pool(), company, filter);
        EXPECT_TRUE(documents.has_value()) << documents.error().message;
        expect_same_json(company, filter);
        std::vector<std::string> ids;
        // If the query failed, the failure is already recorded above and an empty list is used, so
        // the helper returns instead of reading a missing value.
        for (const auto& document : documents.value_or(std::vector<DocumentRecord>{})) {
            ids.push_back(document.id);
        }
        return ids;
    }
};

TEST_F(DocumentQueriesTest, ListFiltersSelectAndOrderNewestFirst) {
    // Stored in the last second of February, one second before the next row. A lower bound of
    // "2024-03-01" has to drop this one and keep the next.
    add("feb-28", "2024-02-29T23:59:59Z", "invoice");
    add("mar-01-start", "2024-03-01T00:00:00Z", "invoice", "pending");
    add("mar-31-noon", "2024-03-31T12:00:00Z", "statement");
    // One second after the noon row, so an upper bound of exactly noon can separate the two.
    add("mar-31-noon-1", "2024-03-31T12:00:01Z", "statement", "failed");
    add("mar-31-last", "2024-03-31T23:59:59Z", std::nullopt, "pending");
    add("apr-01", "2024-04-01T00:00:00Z", "invoice");
    add("other-company", "2024-03-15T00:00:00Z", "invoice", "ready", "Other Co");
    insert_link(pool(), "link-1", "mar-31-noon", "Acme Ltd", "voucher", "1");
    // The link names another company than the document it hangs on. The linked filter looks only
    // at whether a link exists, so apr-01 counts as linked for Acme Ltd.
    insert_link(pool(), "link-2", "apr-01", "Other Co", "voucher", "2");

    const std::vector<std::string> everything{"apr-01",      "mar-31-last",  "mar-31-noon-1",
                                              "mar-31-noon", "mar-01-start", "feb-28"};
    struct Case {
        const char* name;
        DocumentListFilter filter;
        std::vector<std::string> expected;
    };
    // Bounds are compared as text. A plain date as upper bound covers its whole day: "2024-03-31"
    // keeps 23:59:59 and drops April's midnight. With a time the bound is taken as written, so
    // 12:00:00Z keeps the noon row and drops the one a second later. "2024-03T31" has the length
    // of a date but is not one: at the eighth character "-" sorts before "T", so the rows of March
    // fall below it, while "2024-04" is already above.
    const Case cases[] = {
        {"no filter", {}, everything},
        {"empty texts filter nothing",
         {.doc_type = "", .status = "", .created_from = "", .created_to = ""},
         everything},
        {"doc type", {.doc_type = "statement"}, {"mar-31-noon-1", "mar-31-noon"}},
        {"doc type is exact", {.doc_type = "Invoice"}, {}},
        {"status", {.status = "pending"}, {"mar-31-last", "mar-01-start"}},
        {"plain date from includes its midnight",
         {.created_from = "2024-03-01"},
         {"apr-01", "mar-31-last", "mar-31-noon-1", "mar-31-noon", "mar-01-start"}},
        {"plain date to includes the day's last second",
         {.created_to = "2024-03-31"},
         {"mar-31-last", "mar-31-noon-1", "mar-31-noon", "mar-01-start", "feb-28"}},
        {"time to is used unchanged",
         {.created_from = "2024-03-31", .created_to = "2024-03-31T12:00:00Z"},
         {"mar-31-noon"}},
        {"ten bytes with a T are used unchanged",
         {.created_to = "2024-03T31"},
         {"mar-31-last", "mar-31-noon-1", "mar-31-noon", "mar-01-start", "feb-28"}},
        {"one whole day",
         {.created_from = "2024-03-31", .created_to = "2024-03-31"},
         {"mar-31-last", "mar-31-noon-1", "mar-31-noon"}},
        {"linked (a link of another company counts)", {.linked = true}, {"apr-01", "mar-31-noon"}},
        {"not linked (a link of another company counts)",
         {.linked = false},
         {"mar-31-last", "mar-31-noon-1", "mar-01-start", "feb-28"}},
        {"everything at once",
         {.doc_type = "statement",
          .status = "ready",
          .linked = true,
          .created_from = "2024-03-01",
          .created_to = "2024-03-31"},
         {"mar-31-noon"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(listed(c.filter), c.expected) << c.name;
    }
    // Each company sees its own documents. An empty company name is matched like any other and
    // does not mean every company.
    EXPECT_EQ(listed({}, "Other Co"), std::vector<std::string>{"other-company"});
    EXPECT_TRUE(listed({}, "").empty());
    // A value meant to break out of its parameter is only ever a value.
    EXPECT_TRUE(listed({.doc_type = "x' OR '1'='1"}).empty());
}

TEST_F(DocumentQueriesTest, RecordsCarryTheirLinkCountAndStatementPath) {
    insert_document(pool(),
                    {.id = "doc-1", .doc_type = "statement", .byte_size = 42, .page_count = 3});
    // Two links of different companies and target types on one document; both go into its
    // link_count of 2.
    insert_link(pool(), "link-1", "doc-1", "Acme Ltd", "voucher", "1");
    insert_link(pool(), "link-2", "doc-1", "Other Co", "ledger", "Cash");
    // The values follow the table's column order, since no columns are named: document, CSV path,
    // extraction JSON, update time.
    run_sql(pool(),
            "INSERT INTO document_statements VALUES ('doc-1', '/csv/march.csv', '{}', 'u')");
    // Both numbers lie outside what the record can hold: a negative size, and a page count of 2^32
    // + 1.
    insert_document(
        pool(),
        {.id = "doc-2", .sha256 = std::string(64, 'b'), .byte_size = -7, .page_count = 4294967297});

    const auto first = get_document(pool(), "doc-1").value();
    ASSERT_TRUE(first.has_value());
    // The whole record is compared, so fields not set in the insert above must come back with the
    // defaults of the inserted row, and a field read from the wrong column shows up.
    EXPECT_EQ(*first, (DocumentRecord{.id = "doc-1",
                                      .company = "Acme Ltd",
                                      .sha256 = std::string(64, 'a'),
                                      .filename = "bill.pdf",
                                      .media_type = "application/pdf",
                                      .byte_size = 42,
                                      .page_count = 3,
                                      .doc_type = "statement",
                                      .status = "ready",
                                      .error = std::nullopt,
                                      .source = "upload",
                                      .link_count = 2,
                                      .created_at = "2024-03-05T07:08:09Z",
                                      .updated_at = "2024-03-05T07:08:09Z",
                                      .statement_csv_path = "/csv/march.csv"}));

    const auto second = get_document(pool(), "doc-2").value();
    ASSERT_TRUE(second.has_value());
    // The negative size becomes 0, while the page count keeps its low 32 bits: 4294967297 -
    // 4294967296 = 1. Neither makes the read fail.
    EXPECT_EQ(second->byte_size, 0u);
    EXPECT_EQ(second->page_count, 1u);
    EXPECT_EQ(second->link_count, 0u);
    EXPECT_EQ(second->statement_csv_path, std::nullopt);
    EXPECT_EQ(second->doc_type, std::nullopt);

    // An unknown id is a successful query with no record, which callers must tell apart from a
    // failed query.
    EXPECT_EQ(get_document(pool(), "unknown").value(), std::nullopt);
    expect_same_json("Acme Ltd");
}

TEST_F(DocumentQueriesTest, TheWrittenListGrowsPastItsEstimate) {
    // Failure texts and names far longer than the room kept per document.
    for (int index = 0; index < 40; ++index) {
        const auto id = "doc-" + std::to_string(index);
        // The name ends in a quote and a two-byte character, so escaping adds further length after
        // the 300 plain letters. The hash again carries the id to stay unique within the company.
        insert_document(pool(), {.id = id,
                                 .sha256 = std::string(64, 'a') + id,
                                 .filename = std::string(300, 'n') + "\"\u00e9.pdf",
                                 .status = "failed"});
        // The text and the id contain no single quotes, so they can be joined into the statement
        // directly.
        run_sql(pool(), "UPDATE documents SET error = '" + std::string(2000, 'e') +
                            "' WHERE id = '" + id + "'");
    }
    const auto json = list_documents_json(pool(), "Acme Ltd", {}).value();
    // Each document brings at least 300 bytes of name and 2000 bytes of error text, so 40 of them
    // exceed 92,000 bytes even before field names and the other columns are counted.
    EXPECT_GT(json.size(), 40u * 2300u);
    expect_same_json("Acme Ltd");
    // A company without documents gives an empty array, not an error or an empty string.
    expect_same_json("Nobody");
    EXPECT_EQ(list_documents_json(pool(), "Nobody", {}).value(), "[]");
}

// The list is written from the row's columns by position: every kind of value comes out as
// the record it stands for would be written.
TEST_F(DocumentQueriesTest, TheWrittenListKeepsEveryValueAsTheRecordsDo) {
    insert_document(pool(), {.id = "plain", .page_count = 3});
    // The page count is 2^33 + 7, so its low 32 bits are 7. Using another multiple of 2^32 than
    // the test above shows that the upper bits are dropped whatever they hold.
    insert_document(pool(), {.id = "negative-size",
                             .sha256 = std::string(64, 'b'),
                             .doc_type = "invoice",
                             .byte_size = -5,
                             .page_count = (std::int64_t{1} << 33) + 7});
    // A tab and quotes have to be escaped in JSON, and the three-byte character must come through
    // intact. The line break set in the error below needs escaping as well.
    insert_document(pool(), {.id = "statement", .sha256 = std::string(64, 'c'),
                             .filename = "tab\there \"quoted\" \u20b9.pdf",
                             .status = "failed"});
    run_sql(pool(), "UPDATE documents SET error = 'line\nbreak' WHERE id = 'statement'");
    run_sql(pool(),
            "INSERT INTO document_statements (document_id, csv_path, extraction_json, updated_at) "
            "VALUES ('statement', 'statements/s.csv', '{}', 'u')");
    insert_link(pool(), "link-1", "statement", "Other Co", "voucher", "v-1");
    const auto documents = list_documents(pool(), "Acme Ltd", {}).value();
    ASSERT_EQ(documents.size(), 3u);
    // The three rows are inserted without distinct creation times, so they are looked up by id and
    // their order is not relied on.
    const auto statement = std::ranges::find(documents, "statement", &DocumentRecord::id);
    ASSERT_NE(statement, documents.end());
    EXPECT_EQ(statement->statement_csv_path, "statements/s.csv");
    EXPECT_EQ(statement->link_count, 1u);
    const auto negative = std::ranges::find(documents, "negative-size", &DocumentRecord::id);
    ASSERT_NE(negative, documents.end());
    EXPECT_EQ(negative->byte_size, 0u);
    EXPECT_EQ(negative->page_count, 7u);
    // The checks above pin the expected values on the records; this one carries them over to the
    // written list, including the missing type, error and path of the other rows.
    expect_same_json("Acme Ltd");
}

// The written list reads the statement files of its documents apart from their rows: each
// document keeps its own file, whatever company or filter the list has.
TEST_F(DocumentQueriesTest, TheWrittenListGivesEachDocumentItsOwnStatementFile) {
    // The four documents differ in month, status, type and company, so the filters below cut the
    // list at different places and leave some statement files without a listed document.
    add("acme-march", "2024-03-31T10:00:00Z", "statement");
    add("acme-april", "2024-04-30T10:00:00Z", "statement", "pending");
    add("acme-bill", "2024-04-01T10:00:00Z", "invoice");
    add("other-march", "2024-03-31T11:00:00Z", "statement", "ready", "Other Co");
    for (const auto& [id, path] : {std::pair{"acme-march", "acme/march.csv"},
                                   std::pair{"acme-april", "acme/april.csv"},
                                   std::pair{"other-march", "other/march.csv"}}) {
        run_sql(pool(),
                "INSERT INTO document_statements (document_id, csv_path, extraction_json, "
                "updated_at) VALUES ('" + std::string(id) + "', '" + path + "', '{}', 'u')");
    }
    const DocumentListFilter filters[] = {
        {}, {.status = "pending"}, {.doc_type = "invoice"}, {.created_to = "2024-03-31"}};
    // Four filters for three companies make twelve comparisons, among them lists with no document
    // and lists whose documents have no statement file.
    for (const auto& filter : filters) {
        for (const auto* company : {"Acme Ltd", "Other Co", "Nobody"}) {
            expect_same_json(company, filter);
        }
    }
    // Only acme-april is pending, so its path must appear and neither march.csv may. A path
    // attached by position instead of by document id would show here.
    const auto pending = list_documents_json(pool(), "Acme Ltd", {.status = "pending"}).value();
    EXPECT_NE(pending.find(R"("statementCsvPath":"acme/april.csv")"), std::string::npos);
    EXPECT_EQ(pending.find("march.csv"), std::string::npos);

    // A stored file name that is not a text fails the list as it fails the records.
    run_sql(pool(), "UPDATE document_statements SET csv_path = X'66' WHERE document_id = "
                    "'acme-march'");
    // X'66' is a BLOB literal, and SQLite keeps a BLOB as it is even in a text column, so the
    // wrong type reaches the reader.
    const auto records = list_documents(pool(), "Acme Ltd", {});
    const auto written = list_documents_json(pool(), "Acme Ltd", {});
    // The negated "or" holds only if both calls failed; both messages are read right after it.
    ASSERT_FALSE(records.has_value() || written.has_value());
    EXPECT_EQ(written.error().message, records.error().message);
    EXPECT_EQ(written.error().message, "column \"statement_csv_path\" holds BLOB, expected TEXT");
    // The broken path belongs to an Acme Ltd document, so the list of another company must not be
    // affected by it.
    EXPECT_TRUE(list_documents_json(pool(), "Other Co", {}).has_value());
}

TEST_F(DocumentQueriesTest, AValueOfTheWrongStorageClassFailsTheQuery) {
    // SQLite stores 'many' as text in a column of integers because it cannot be converted. The row
    // names no company, and the two list calls below reach it by asking for the empty one.
    run_sql(pool(),
            "INSERT INTO documents (id, sha256, filename, media_type, byte_size, status, "
            "source, created_at, updated_at) VALUES ('doc-1', 'h', 'f', 'm', 'many', "
            "'ready', 's', 'c', 'u')");
    const auto document = get_document(pool(), "doc-1");
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().message, "column \"byte_size\" holds TEXT, expected INTEGER");
    EXPECT_FALSE(list_documents(pool(), "", {}).has_value());
    EXPECT_FALSE(list_documents_json(pool(), "", {}).has_value());

    // A number where a text belongs, and a text where a number may be NULL: the written list
    // fails with the message the records give.
    run_sql(pool(),
            "INSERT INTO documents (id, company, sha256, filename, media_type, byte_size, "
            "status, source, created_at, updated_at) VALUES ('doc-2', 'B', 'h', X'66', 'm', 1, "
            "'ready', 's', 'c', 'u')");
    // The page count may be NULL, but a text in its place is still an error and must not be read
    // as a missing value.
    run_sql(pool(),
            "INSERT INTO documents (id, company, sha256, filename, media_type, byte_size, "
            "page_count, status, source, created_at, updated_at) VALUES ('doc-3', 'C', 'h', "
            "'f', 'm', 1, 'two', 'ready', 's', 'c', 'u')");
    // Each company has a single broken row, so the message names the column that was spoiled there
    // and cannot come from another row.
    for (const auto& [company, message] :
         {std::pair{"B", "column \"filename\" holds BLOB, expected TEXT"},
          std::pair{"C", "column \"page_count\" holds TEXT, expected INTEGER"}}) {
        const auto records = list_documents(pool(), company, {});
        const auto written = list_documents_json(pool(), company, {});
        ASSERT_FALSE(records.has_value() || written.has_value()) << company;
        EXPECT_EQ(records.error().message, message);
        EXPECT_EQ(written.error().message, message);
    }
}

TEST_F(DocumentQueriesTest, FindsByShaWithinOneCompanyOnly) {
    insert_document(pool(), {.id = "doc-1", .company = "A", .sha256 = std::string(64, 'c')});
    // Company and hash both have to match exactly, letter case included: "a" does not find "A",
    // and a hash in capitals does not find the one in small letters.
    EXPECT_EQ(find_document_by_sha(pool(), "A", std::string(64, 'c')).value()->id, "doc-1");
    EXPECT_EQ(find_document_by_sha(pool(), "B", std::string(64, 'c')).value(), std::nullopt);
    EXPECT_EQ(find_document_by_sha(pool(), "a", std::string(64, 'c')).value(), std::nullopt);
    EXPECT_EQ(find_document_by_sha(pool(), "A", std::string(64, 'C')).value(), std::nullopt);
}

TEST_F(DocumentQueriesTest, InsertingWritesEveryColumnAndYieldsToTheSameContent) {
    // The page count, document type and error are left unset, so the check of the stored row can
    // show that they arrive as NULL.
    const DocumentRecord document{.id = "doc-1",
                                  .company = "Acme Ltd",
                                  .sha256 = std::string(64, 'd'),
                                  .filename = "bill.pdf",
                                  .media_type = "application/pdf",
                                  .byte_size = 42,
                                  .status = "pending",
                                  .source = "upload",
                                  .created_at = "2024-03-05T07:08:09Z",
                                  .updated_at = "2024-03-05T07:08:09Z"};
    EXPECT_EQ(insert_document_row(pool(), document).value(), true);
    EXPECT_EQ(get_document(pool(), "doc-1").value(), document);
    // typeof() turns a NULL into the text "null". Joining the columns themselves would make the
    // whole result NULL, and a stored 0 or empty text would not stand out. The leading 0 is the
    // starting number of attempts.
    EXPECT_EQ(query_text(pool(),
                         "SELECT attempts || '/' || typeof(page_count) || '/' || "
                         "typeof(doc_type) || '/' || typeof(error) FROM documents"),
              "0/null/null/null");

    // The same content for the same company: nothing is written.
    auto again = document;
    again.id = "doc-2";
    again.filename = "copy.pdf";
    // The result false is a success that wrote nothing because the company already has this
    // content. The new id and file name are dropped, as the lookup of doc-2 confirms.
    EXPECT_EQ(insert_document_row(pool(), again).value(), false);
    EXPECT_EQ(get_document(pool(), "doc-2").value(), std::nullopt);
    // Another company may hold the same content.
    again.company = "Other Co";
    EXPECT_EQ(insert_document_row(pool(), again).value(), true);
    // Any other refusal is still a failure.
    auto same_id = document;
    // New content under an id already in use: the clash is on the id and not on company and hash,
    // so it has to come back as an error and not as false.
    same_id.sha256 = std::string(64, 'e');
    const auto refused = insert_document_row(pool(), same_id);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "UNIQUE constraint failed: documents.id");
}

TEST_F(DocumentQueriesTest, FailuresAndClaimsMoveTheStatus) {
    insert_document(pool(), {.id = "doc-1", .status = "extracting"});
    insert_document(pool(), {.id = "doc-2", .sha256 = std::string(64, 'b'), .status = "ready"});

    // The last argument decides where the document goes: true puts it back to pending, false ends
    // it as failed. Both store the message and add one to attempts, so the two calls in a row lead
    // to 1 and then 2.
    ASSERT_TRUE(record_document_failure(pool(), "doc-1", "timed out", true).has_value());
    EXPECT_EQ(query_text(pool(),
                         "SELECT status || '|' || error || '|' || attempts FROM "
                         "documents WHERE id = 'doc-1'"),
              "pending|timed out|1");
    ASSERT_TRUE(record_document_failure(pool(), "doc-1", "corrupt file", false).has_value());
    EXPECT_EQ(query_text(pool(),
                         "SELECT status || '|' || error || '|' || attempts FROM "
                         "documents WHERE id = 'doc-1'"),
              "failed|corrupt file|2");
    // The update time must have moved on from the one the row was inserted with.
    EXPECT_NE(query_text(pool(), "SELECT updated_at FROM documents WHERE id = 'doc-1'"),
              "2024-03-05T07:08:09Z");
    // Recording a failure for an id that does not exist changes no row and still counts as
    // success.
    EXPECT_TRUE(record_document_failure(pool(), "unknown", "x", true).has_value());

    // The second failure left the document as failed, so the claim is set up again by hand before
    // it is released.
    run_sql(pool(), "UPDATE documents SET status = 'extracting' WHERE id = 'doc-1'");
    ASSERT_TRUE(release_document_claim(pool(), "doc-1").has_value());
    // doc-2 is ready and not claimed. Releasing it must succeed without touching the row, so both
    // its status and its update time are checked below.
    ASSERT_TRUE(release_document_claim(pool(), "doc-2").has_value());
    // The inner query sorts by id so that the joined text lists doc-1 before doc-2.
    EXPECT_EQ(query_text(pool(),
                         "SELECT group_concat(status, ',') FROM (SELECT status FROM "
                         "documents ORDER BY id)"),
              "pending,ready");
    EXPECT_EQ(query_text(pool(), "SELECT updated_at FROM documents WHERE id = 'doc-2'"),
              "2024-03-05T07:08:09Z");
}

TEST_F(DocumentQueriesTest, QueueCountsCoverAllCompanies) {
    // With no documents the three counts are zero, and the text passed in comes back unchanged as
    // the last field.
    EXPECT_EQ(document_queue_counts(pool(), "idle").value(),
              (QueueStatus{0, 0, 0, std::string("idle")}));
    int index = 0;
    // Two pending, one extracting and one failed document are spread over three companies. The
    // ready and unsupported ones appear in none of the counts, so six rows give 2, 1 and 1.
    for (const auto& [status, company] : {std::pair{"pending", "A"},
                                          {"pending", "B"},
                                          {"extracting", "A"},
                                          {"failed", "C"},
                                          {"ready", "A"},
                                          {"unsupported", "A"}}) {
        // The 63 letters plus one digit make a hash of the usual 64 characters that differs per
        // row, which company A needs because it owns several.
        insert_document(pool(), {.id = "doc-" + std::to_string(index),
                                 .company = company,
                                 .sha256 = std::string(63, 'a') + std::to_string(index),
                                 .status = status});
        ++index;
    }
    EXPECT_EQ(document_queue_counts(pool(), std::nullopt).value(), (QueueStatus{2, 1, 1, {}}));
}

TEST_F(DocumentQueriesTest, DeletingRowsTellsWhenTheContentIsNoLongerNamed) {
    const auto sha = std::string(64, 'd');
    // The same content is held by two companies, as two rows with one hash.
    insert_document(pool(), {.id = "doc-a", .company = "A", .sha256 = sha});
    insert_document(pool(), {.id = "doc-b", .company = "B", .sha256 = sha});

    const auto first = delete_document_row(pool(), "doc-a").value();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->sha256, sha);
    // doc-b still names the hash after the first deletion, so the content is in use. Deleting
    // doc-b removes the last mention and turns the flag to true. A third deletion finds no row and
    // returns nothing, which differs from a deletion whose content is still in use.
    EXPECT_FALSE(first->unreferenced);
    const auto second = delete_document_row(pool(), "doc-b").value();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->unreferenced);
    EXPECT_EQ(delete_document_row(pool(), "doc-b").value(), std::nullopt);
}

TEST_F(DocumentQueriesTest, LinkedTargetIdsHoldIdsAndNonBlankLabelsOnce) {
    insert_document(pool(), {.id = "doc-1"});
    insert_document(pool(), {.id = "doc-2", .sha256 = std::string(64, 'b')});
    // The first link gives its id "101" and its label. The second repeats "101" as id and as
    // label, which adds nothing to the set. The blank label of the third and the missing one of
    // the fourth are skipped, while their ids count. The last two have another target type and
    // another company, so four entries remain.
    insert_link(pool(), "l1", "doc-1", "Acme Ltd", "voucher", "101", "Purchase 7");
    insert_link(pool(), "l2", "doc-2", "Acme Ltd", "voucher", "101", "101");
    insert_link(pool(), "l3", "doc-2", "Acme Ltd", "voucher", "102", "  ");
    insert_link(pool(), "l4", "doc-1", "Acme Ltd", "voucher", "103");
    insert_link(pool(), "l5", "doc-1", "Acme Ltd", "ledger", "Cash", "Cash account");
    insert_link(pool(), "l6", "doc-1", "Other Co", "voucher", "999", "Other");

    EXPECT_EQ(linked_target_ids(pool(), "Acme Ltd", "voucher").value(),
              (std::unordered_set<std::string>{"101", "Purchase 7", "102", "103"}));
    EXPECT_TRUE(linked_target_ids(pool(), "Nobody", "voucher").value().empty());
}

TEST_F(DocumentQueriesTest, StatementCsvPathsCompareExactly) {
    insert_document(pool(), {.id = "doc-1"});
    run_sql(pool(),
            "INSERT INTO document_statements VALUES ('doc-1', '/csv/March.csv', '{}', 'u')");
    // The two paths differ only in the case of one letter, and that is enough for the second
    // lookup to find nothing.
    EXPECT_EQ(document_id_for_statement_csv(pool(), "/csv/March.csv").value(), "doc-1");
    EXPECT_EQ(document_id_for_statement_csv(pool(), "/csv/march.csv").value(), std::nullopt);
}

TEST_F(DocumentQueriesTest, LinkRowsAndSearchRowsReadIntoRecords) {
    insert_document(pool(), {.id = "doc-1", .filename = "Tax Invoice.pdf"});
    insert_link(pool(), "link-1", "doc-1", "Acme Ltd", "voucher", "101");
    testing::insert_text(pool(), "doc-1", "GST invoice for freight charges");

    // The statements below run on this connection, so it is declared first and returns to the pool
    // after they are gone.
    auto connection = pool().acquire();
    auto links = (*connection)->prepare("SELECT * FROM document_links");
    ASSERT_TRUE(links->step().value());
    // The values after the label position were not given to insert_link(), so they show its
    // defaults; the missing label is read as no value.
    EXPECT_EQ(read_document_link_row(links->row()).value(),
              (DocumentLinkRecord{"link-1", "doc-1", "Acme Ltd", "voucher", "101", std::nullopt,
                                  "manual", 0.5, "2024-03-05T07:08:09Z"}));

    // The column names matter here: link_count, statement_csv_path and snippet are given as
    // aliases for the reader. The text index is joined to document_text by rowid, and from there
    // to the document.
    auto full_text =
        (*connection)
            ->prepare(
                "SELECT d.id, d.company, d.sha256, d.filename, d.media_type, d.byte_size, "
                "d.page_count, "
                "d.doc_type, d.status, d.error, d.source, d.created_at, d.updated_at, "
                "(SELECT COUNT(*) FROM document_links l WHERE l.document_id = d.id) AS link_count, "
                "s.csv_path AS statement_csv_path, "
                "snippet(documents_fts, 0, '<b>', '</b>', '…', 32) AS snippet "
                "FROM documents_fts JOIN document_text dt ON dt.rowid = documents_fts.rowid "
                "JOIN documents d ON d.id = dt.document_id "
                "LEFT JOIN document_statements s ON s.document_id = d.id "
                "WHERE documents_fts MATCH ? AND d.company = ? ORDER BY rank LIMIT ?");
    ASSERT_TRUE(full_text.has_value()) << full_text.error().message;
    // The search text is only the start of a word. It still finds "freight", so
    // join_search_terms() must turn it into a prefix search before it is bound to MATCH.
    ASSERT_TRUE(full_text->bind_all({join_search_terms("freig"), "Acme Ltd", std::int64_t{20}})
                    .has_value());
    ASSERT_TRUE(full_text->step().value());
    const auto hit = read_document_search_hit(full_text->row()).value();
    EXPECT_EQ(hit.document.id, "doc-1");
    EXPECT_EQ(hit.document.link_count, 1u);
    // The marks enclose the whole matching word and not just the five letters searched for.
    EXPECT_EQ(hit.snippet, "GST invoice for <b>freight</b> charges");

    // SQLite's LIKE ignores the case of ASCII letters, so "%invoice%" finds "Tax Invoice.pdf". The
    // condition is appended directly, which needs document_columns_sql to end before any WHERE.
    auto fallback =
        (*connection)->prepare(std::string(document_columns_sql) + " WHERE d.filename LIKE ?");
    ASSERT_TRUE(fallback->bind(1, "%invoice%").has_value());
    ASSERT_TRUE(fallback->step().value());
    // This query yields no snippet column, so the reader is given the search text and builds the
    // snippet from the file name. "INVOICE" matches in another letter case, and the name keeps its
    // own spelling.
    const auto listed = read_document_list_row(fallback->row(), "INVOICE").value();
    EXPECT_EQ(listed.document.id, "doc-1");
    EXPECT_EQ(listed.snippet, "…Tax Invoice.pdf…");
    // The reader for full-text hits expects a snippet column and must report an error on this row,
    // so the two readers cannot be swapped.
    EXPECT_FALSE(read_document_search_hit(fallback->row()).has_value());
}

}  // namespace
}  // namespace zorvane::documents
