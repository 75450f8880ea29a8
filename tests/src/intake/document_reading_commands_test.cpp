// Listing, reading and searching documents through the command runner.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/documents/blob_store.h"
#include "src/util/base64.h"
#include "tests/src/documents/documents_fixture.h"
#include "tests/support/command_fixture.h"

namespace zorvane::intake {
namespace {

using documents::testing::insert_document;
using documents::testing::insert_link;
using documents::testing::insert_text;
using documents::testing::run_sql;

// Builds the ids that the recursive insert below makes with printf('doc-%05d'), so 2 becomes
// "doc-00002". The number may have at most five digits, because the count of leading zeros is five
// minus its length.
std::string fmt_id(int index) {
    std::string digits = std::to_string(index);
    return "doc-" + std::string(5 - digits.size(), '0') + digits;
}

// Drives the reading commands as a caller would: a test puts rows in place through the pool or the
// import command, sends a command name with JSON arguments, and compares the reply text or its
// parsed form. Rows written straight to the pool get fixed ids and times, which makes the expected
// order certain; documents that need real bytes on disk go through import.
class ReadingCommandsTest : public zorvane::testing::CommandFixture {
  protected:
    documents::ConnectionPool& pool() { return *context->documents->pool; }

    // The reply, parsed; a failure fails the test.
    nlohmann::json reply(const std::string& command, const nlohmann::json& arguments) {
        // A command reports failure as plain text starting with "error: ", which is not JSON. It
        // is turned into a null value here, so that a failed command shows up as a failed
        // expectation with its message and not as a parse exception.
        const auto text = call(command, arguments.dump());
        EXPECT_FALSE(text.starts_with("error: ")) << text;
        return text.starts_with("error: ") ? nlohmann::json() : nlohmann::json::parse(text);
    }

    // Collects ids in reply order, so comparisons check the sorting too. Search hits hold the
    // record under "document", while listed documents and links carry "id" at the top; both shapes
    // are accepted.
    std::vector<std::string> ids(const nlohmann::json& records) {
        std::vector<std::string> found;
        for (const auto& record : records) {
            found.push_back(record.contains("document") ? record["document"]["id"] : record["id"]);
        }
        return found;
    }

    // A document stored through the import command, with its text when given.
    std::string import(const std::string& bytes, const std::string& filename,
                       const std::string& company = "ACME") {
        // Media type and source are sent empty, which leaves both to the command. The detail test
        // below sees such a document come back with the source "chat_attachment".
        const auto record = reply("document_import_bytes", {{"company", company},
                                                            {"filename", filename},
                                                            {"mediaType", ""},
                                                            {"dataBase64", util::encode_base64(bytes)},
                                                            {"source", ""}});
        return record["id"];
    }

    // Writes only a document row, with no stored bytes behind it, so it suits listing and search
    // but not reading the content back.
    void add(const std::string& id, const std::string& created_at, const std::string& company,
             const std::string& filename = "bill.pdf", const std::string& status = "ready") {
        // The counter goes into the hash so that no two rows added by one test share a sha256,
        // whatever their names and companies.
        insert_document(pool(), {.id = id,
                                 .company = company,
                                 .sha256 = "sha-" + std::to_string(counter_++),
                                 .filename = filename,
                                 .status = status,
                                 .created_at = created_at});
    }

    int counter_ = 0;
};

// The three documents differ only in id, hash and day, and just doc-1 has a link, so each filter
// has one possible answer. The document of the other company must not turn up in any of them.
TEST_F(ReadingCommandsTest, ListingFiltersByCompanyAndFilterNewestFirst) {
    for (int index = 0; index < 3; ++index) {
        insert_document(pool(), {.id = "doc-" + std::to_string(index),
                                 .company = "ACME",
                                 .sha256 = std::string(63, 'a') + std::to_string(index),
                                 .created_at = "2024-03-0" + std::to_string(index) + "T23:59:59Z"});
    }
    insert_document(pool(), {.id = "other", .company = "Other", .sha256 = std::string(64, 'f')});
    insert_link(pool(), "link-1", "doc-1", "ACME", "voucher", "v1");

    const std::vector<std::string> newest_first{"doc-2", "doc-1", "doc-0"};
    // All five argument forms mean "no filter": a missing one, null, an empty object, the
    // positional form with five nulls, and empty strings as values. The first also shows that the
    // company is trimmed before it is compared.
    for (const auto* filter : {R"({"company":" ACME "})", R"({"company":"ACME","filter":null})",
                               R"({"company":"ACME","filter":{}})",
                               R"({"company":"ACME","filter":[null,null,null,null,null]})",
                               R"({"company":"ACME","filter":{"docType":"","status":""}})"}) {
        EXPECT_EQ(ids(nlohmann::json::parse(call("document_list", filter))), newest_first)
            << filter;
    }
    // A date without a time includes that whole day: doc-1, made at 23:59:59 on 2024-03-01, is
    // still listed, and doc-2 from the next day is not.
    EXPECT_EQ(ids(reply("document_list", {{"company", "ACME"},
                                          {"filter", {{"createdTo", "2024-03-01"}}}})),
              (std::vector<std::string>{"doc-1", "doc-0"}));
    EXPECT_EQ(ids(reply("document_list", {{"company", "ACME"}, {"filter", {{"linked", false}}}})),
              (std::vector<std::string>{"doc-2", "doc-0"}));
    EXPECT_EQ(ids(reply("document_list", {{"company", "ACME"}, {"filter", {{"linked", true}}}})),
              std::vector<std::string>{"doc-1"});
    // An empty company gives an empty list; it is neither an error nor a request for all
    // companies.
    EXPECT_EQ(call("document_list", "{\"company\":\"\"}"), "[]");

    // Wrong filter types are refused and not converted: the text "true" does not count as a
    // boolean. The message names the argument and the command, and its exact words are part of
    // what is checked.
    EXPECT_EQ(call("document_list", R"({"company":"ACME","filter":{"linked":"true"}})"),
              "error: invalid args `filter` for command `document_list`: invalid type: string "
              "\"true\", expected a boolean");
    // The positional form needs all five places, even if they are null; four are refused.
    EXPECT_EQ(call("document_list", R"({"company":"ACME","filter":[null,null,null,null]})"),
              "error: invalid args `filter` for command `document_list`: invalid length 4, "
              "expected struct DocumentListFilter with 5 elements");
    EXPECT_EQ(call("document_list", R"({"company":"ACME","filter":"ready"})"),
              "error: invalid args `filter` for command `document_list`: invalid type: string "
              "\"ready\", expected struct DocumentListFilter");
}

TEST_F(ReadingCommandsTest, DetailIsTheRecordFollowedByTextExtractionAndLinks) {
    const auto id = import("%PDF-1.7 bill", "bill.pdf");
    const auto fresh = call("document_get", nlohmann::json{{"id", id}}.dump());
    // These checks look at the raw reply because nlohmann::json sorts object keys when it parses,
    // which would hide the order of the fields.
    EXPECT_NE(fresh.find(R"("status":"pending","error":null,"source":"chat_attachment","linkCount":0,)"),
              std::string::npos)
        << fresh;
    // The closing quote of a time stands directly before "text", so a document without a statement
    // has no statementCsvPath key at all, whereas missing text and extraction are written as null
    // and missing links as an empty array.
    EXPECT_TRUE(fresh.ends_with(R"(Z","text":null,"extraction":null,"links":[]})")) << fresh;

    insert_text(pool(), id, "Rent for March");
    run_sql(pool(),
            "INSERT INTO document_extractions (document_id, fields_json, confidence) VALUES (?, "
            "'{\"total\":1200}', 0.5)",
            {std::string_view(id)});
    insert_link(pool(), "link-old", id, "ACME", "voucher", "v1");
    // The update has no WHERE, so it has to run before link-new is inserted. Run later, it would
    // give both links the same time and leave the newest-first order undecided.
    run_sql(pool(), "UPDATE document_links SET created_at = '2024-01-01T00:00:00Z'");
    // This link belongs to another company than the document, yet it is listed and brings
    // linkCount to 2: links are found by document, not by company.
    insert_link(pool(), "link-new", id, "Other", "ledger", "Rent");
    run_sql(pool(), "INSERT INTO document_statements VALUES (?, '/csv/march.csv', '{}', 'u')",
            {std::string_view(id)});

    const auto detail_text = call("document_get", nlohmann::json{{"id", id}}.dump());
    EXPECT_NE(detail_text.find(R"("statementCsvPath":"/csv/march.csv","text":{"content":"Rent for March","method":"layout"},"extraction":{"fieldsJson":"{\"total\":1200}","confidence":0.5},"links":[{"id":"link-new")"),
              std::string::npos)
        << detail_text;
    const auto detail = nlohmann::json::parse(detail_text);
    EXPECT_EQ(ids(detail["links"]), (std::vector<std::string>{"link-new", "link-old"}));
    EXPECT_EQ(detail["linkCount"], 2);

    // Ids are matched exactly, unlike the company, which is trimmed. One trailing space makes the
    // id unknown, and the message repeats it with the space.
    EXPECT_EQ(call("document_get", nlohmann::json{{"id", id + " "}}.dump()),
              "error: Document not found: " + id + " ");
}

TEST_F(ReadingCommandsTest, Base64OfTheStoredBytes) {
    // Every byte value from 0 to 255 occurs once, so a zero byte that ends a string early, or any
    // text conversion on the way, would change the result.
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes += static_cast<char>(value);
    }
    const auto id = import(bytes, "all bytes.bin");
    EXPECT_EQ(reply("document_read_base64", {{"id", id}}), util::encode_base64(bytes));
    // An empty file is a valid document, and its content reads back as an empty string and not as
    // an error.
    EXPECT_EQ(reply("document_read_base64", {{"id", import("", "empty.pdf")}}), "");

    const auto gone = import("soon gone", "gone.pdf");
    const auto sha = reply("document_get", {{"id", gone}})["sha256"].get<std::string>();
    // Only the stored file is removed; the row stays. The read therefore finds the document and
    // fails at the file, with the system's message, while an unknown id fails earlier with
    // "Document not found".
    std::filesystem::remove(documents::blob_path(data.path(), sha).value());
    EXPECT_EQ(call("document_read_base64", nlohmann::json{{"id", gone}}.dump()),
              "error: No such file or directory (os error 2)");
    EXPECT_EQ(call("document_read_base64", R"({"id":"nope"})"), "error: Document not found: nope");
}

// Many documents' fields in one call: the attach dialogs read a whole company with it.
TEST_F(ReadingCommandsTest, FieldsOfManyDocumentsInOneCallAndNeverAnotherCompanys) {
    // 5,001 documents of ACME (doc-00001 the oldest), every third with extracted fields, and
    // one of Other, made in one statement each.
    run_sql(pool(),
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5001) "
            "INSERT INTO documents (id, company, sha256, filename, media_type, byte_size, status, "
            "source, created_at, updated_at) SELECT printf('doc-%05d', i), 'ACME', "
            "printf('%064d', i), printf('bill %d.pdf', i), 'application/pdf', i, 'ready', 'upload', "
            "printf('2024-01-01T00:00:00.%05dZ', i), '2024-01-01T00:00:00Z' FROM n");
    // Here byte_size equals the document's number. Multiples of three get fields whose total is
    // that number, and of these only the even ones get a confidence; the CASE has no ELSE, so the
    // odd ones hold NULL.
    run_sql(pool(),
            "INSERT INTO document_extractions (document_id, fields_json, confidence) "
            "SELECT id, '{\"total\":' || byte_size || '}', CASE WHEN byte_size % 2 = 0 THEN 0.5 END "
            "FROM documents WHERE byte_size % 3 = 0");
    // A document of another company, with fields of its own, to show that neither the company
    // query nor a list of ids brings it into ACME's answer.
    insert_document(pool(), {.id = "theirs", .company = "Other", .sha256 = std::string(64, 'e')});
    run_sql(pool(),
            "INSERT INTO document_extractions (document_id, fields_json, confidence) VALUES "
            "('theirs', '{\"secret\":1}', 1)");
    insert_link(pool(), "link-1", "doc-05001", "ACME", "voucher", "v1");

    const auto whole = reply("documents_fields", {{"company", " ACME "}});
    // Of the 5,001 documents only the newest 5,000 are returned. The one left out is doc-00001,
    // the oldest, which makes doc-00002 the last.
    ASSERT_EQ(whole.size(), 5000U);
    EXPECT_EQ(whole.front()["id"], "doc-05001");
    EXPECT_EQ(whole.back()["id"], "doc-00002");
    // The record is document_list's object for the same document, with the extraction.
    const auto listed = reply("document_list", {{"company", "ACME"}});
    // The samples are the first three and the last record, with sizes 5001, 5000, 4999 and 2. Of
    // these just 5001 divides by three, and being odd it has fields but a null confidence.
    for (const std::size_t index : {0U, 1U, 2U, 4999U}) {
        auto record = whole[index];
        const auto extraction = record["extraction"];
        // The extraction is taken out first because document_list does not return it; what remains
        // must equal the listed record field by field.
        record.erase("extraction");
        EXPECT_EQ(record, listed[index]);
        const auto size = record["byteSize"].get<int>();
        if (size % 3 != 0) {
            EXPECT_TRUE(extraction.is_null()) << size;
        } else {
            EXPECT_EQ(extraction["fieldsJson"], "{\"total\":" + std::to_string(size) + "}");
            EXPECT_EQ(extraction["confidence"],
                      size % 2 == 0 ? nlohmann::json(0.5) : nlohmann::json());
        }
    }
    EXPECT_EQ(reply("documents_fields", {{"company", "ACME"}, {"filter", {{"linked", true}}}}).size(),
              1U);

    // Asked by id: only the company's, whatever else the list names.
    std::vector<std::string> asked{"theirs", "unknown", "doc-00001"};
    // Fills the list to exactly 5,000 ids with doc-00002 to doc-04998. Together with doc-00001
    // that makes 4,998 of ACME's own; "theirs" and "unknown" are dropped without an error.
    for (int index = 2; asked.size() < 5000; ++index) {
        asked.push_back(fmt_id(index));
    }
    const auto by_id = reply("documents_fields", {{"company", "ACME"}, {"documentIds", asked}});
    EXPECT_EQ(by_id.size(), 4998U);
    // doc-00001 was asked for before the other ACME ids but comes last, so the answer is in
    // newest-first order and not in the order of the request.
    EXPECT_EQ(by_id.back()["id"], "doc-00001");
    for (const auto& record : by_id) {
        EXPECT_EQ(record["company"], "ACME");
    }
    // The same list asked for Other yields just its own document. The whole text is compared,
    // which fixes the field order, the extraction at the end and a confidence stored as 1 being
    // written as 1.0.
    EXPECT_EQ(call("documents_fields", nlohmann::json{{"company", "Other"}, {"documentIds", asked}}.dump()),
              R"([{"id":"theirs","company":"Other","sha256":")" + std::string(64, 'e') +
                  R"(","filename":"bill.pdf","mediaType":"application/pdf","byteSize":1234,"pageCount":null,"docType":null,"status":"ready","error":null,"source":"upload","linkCount":0,"createdAt":"2024-03-05T07:08:09Z","updatedAt":"2024-03-05T07:08:09Z","extraction":{"fieldsJson":"{\"secret\":1}","confidence":1.0}}])");
    // An empty list of ids means no documents, which differs from leaving documentIds out: that
    // reads the whole company.
    EXPECT_EQ(call("documents_fields", R"({"company":"ACME","documentIds":[]})"), "[]");

    // One id more than the limit refuses the whole request; the list is not cut to the first
    // 5,000.
    asked.push_back("doc-05001");
    EXPECT_EQ(call("documents_fields", nlohmann::json{{"company", "ACME"}, {"documentIds", asked}}.dump()),
              "error: at most 5000 document ids can be read at once (5001 given)");

    // Long texts as ids are refused by their bytes before any is looked for; the longest ids
    // a list of 5,000 can hold still pass.
    const std::vector<std::string> long_ids(5000, std::string(10 * 1024, 'x'));
    EXPECT_EQ(call("documents_fields", nlohmann::json{{"company", "ACME"}, {"documentIds", long_ids}}.dump()),
              "error: the document ids can be at most 320000 bytes in all (51200000 given)");
    // 5,000 ids of 64 bytes are exactly 320,000 bytes, so the limit itself is allowed. None of
    // them exists, hence the empty list.
    const std::vector<std::string> longest(5000, std::string(64, 'x'));
    EXPECT_EQ(call("documents_fields", nlohmann::json{{"company", "ACME"}, {"documentIds", longest}}.dump()), "[]");
}

// Adds a small set of documents in which "acme" occurs in a file name, in a text, in a statement's
// path and in another company, so one query shows how the kinds of hit are ranked and kept apart.
class SearchCommandTest : public ReadingCommandsTest {
  protected:
    void SetUp() override {
        ReadingCommandsTest::SetUp();
        add("name-hit", "2024-03-05T00:00:00Z", "ACME", "acme-rent.pdf");
        insert_text(pool(), "name-hit", "Rent paid to ACME landlord");
        add("text-hit", "2024-03-04T00:00:00Z", "ACME", "scan-1.pdf");
        insert_text(pool(), "text-hit", "Invoice from Acme Traders for steel rods");
        add("hostile", "2024-03-03T00:00:00Z", "ACME", "scan-2.pdf");
        // Text with markup of its own, an ampersand, quotes and two private-use characters, U+E000
        // and U+E001, set around a word. None of these may be taken for the marks that a search
        // puts around its matches.
        insert_text(pool(), "hostile",
                    "rent <img src=x onerror=alert(1)> and <b>rent</b> again & 'rent' \xee\x80\x80"
                    "rent\xee\x80\x81");
        add("statement", "2024-03-02T00:00:00Z", "ACME", "export.pdf");
        run_sql(pool(), "INSERT INTO document_statements VALUES ('statement', '/csv/acme-03.csv', "
                        "'{}', 'u')");
        // The newest document, and the one with the most matches, belongs to another company. It
        // would show up in the results at once if the company were not part of the query.
        add("elsewhere", "2024-03-06T00:00:00Z", "Other", "acme.pdf");
        insert_text(pool(), "elsewhere", "acme acme acme");
    }

    // A null limit leaves the number of hits to the command, and the padded company has to be
    // trimmed for anything to be found.
    nlohmann::json search(const std::string& query, nlohmann::json limit = nullptr) {
        return reply("document_search", {{"company", " ACME "}, {"query", query}, {"limit", limit}});
    }
};

TEST_F(SearchCommandTest, NameHitsFirstThenMarkedTextHitsEachDocumentOnce) {
    // The same search runs with the full-text index and with the fallback used when fts_available
    // is false. Both must give the same documents in the same order; only the snippet of a text
    // hit differs.
    for (const bool full_text : {true, false}) {
        context->documents->fts_available = full_text;
        const auto hits = search("acme");
        // "name-hit" has the word in its name and its text but is listed once. "statement" matches
        // by its CSV path and, though older, comes before the text hit.
        EXPECT_EQ(ids(hits), (std::vector<std::string>{"name-hit", "statement", "text-hit"}))
            << full_text;
        EXPECT_EQ(hits[0]["snippet"], "…acme-rent.pdf…");
        // The file name export.pdf does not contain the query, so the snippet is the query itself
        // between ellipses. A text hit without the full-text index gets the same form.
        EXPECT_EQ(hits[1]["snippet"], "…acme…");
        EXPECT_EQ(hits[2]["snippet"],
                  full_text ? "Invoice from <b>Acme</b> Traders for steel rods" : "…acme…");
        EXPECT_FALSE(hits[0]["document"].contains("statementCsvPath"));
        EXPECT_EQ(hits[1]["document"]["statementCsvPath"], "/csv/acme-03.csv");
    }
}

TEST_F(SearchCommandTest, SnippetsAreEscapedAndOnlyMatchesAreMarked) {
    const auto hits = search("again");
    ASSERT_EQ(hits.size(), 1u);
    // The document's own tags come out escaped, so the only real <b> is the one around the match.
    // The private-use characters stay as they were and do not become tags.
    EXPECT_EQ(hits[0]["snippet"],
              "rent &lt;img src=x onerror=alert(1)&gt; and &lt;b&gt;rent&lt;/b&gt; <b>again</b> "
              "&amp; &#39;rent&#39; \xee\x80\x80rent\xee\x80\x81");
    context->documents->fts_available = false;
    // The query holds markup, and the fallback's snippet repeats the query, so the query has to be
    // escaped just like document text.
    const auto fallback = reply("document_search", {{"company", "ACME"}, {"query", "<b>rent"}});
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0]["snippet"], "…&lt;b&gt;rent…");
}

TEST_F(SearchCommandTest, WildcardsBlankQueriesAndLimits) {
    // The percent sign works as a wildcard in names: "acme%rent" finds "acme-rent.pdf". The text
    // of the same document has the two words in the opposite order.
    EXPECT_EQ(ids(search("acme%rent")), std::vector<std::string>{"name-hit"});
    EXPECT_EQ(search("  \t").size(), 0u);
    // A limit of 0 is raised to 1, although three documents match.
    EXPECT_EQ(search("acme", 0).size(), 1u);
    // 120 matches exceed both the default of 20 and the maximum of 100, so each of the two limits
    // below is seen to cut. A larger request is lowered to 100 without an error.
    for (int index = 0; index < 120; ++index) {
        add("many-" + std::to_string(index), "2023-01-01T00:00:00Z", "ACME",
            "many-" + std::to_string(index) + ".pdf");
    }
    EXPECT_EQ(search("many").size(), 20u);
    EXPECT_EQ(search("many", 1000).size(), 100u);
    // A negative limit is refused while the arguments are read, unlike 0 and 1000, which are
    // brought into range.
    EXPECT_EQ(call("document_search", R"({"company":"ACME","query":"x","limit":-1})"),
              "error: invalid args `limit` for command `document_search`: invalid value: integer "
              "`-1`, expected u32");
}

}  // namespace
}  // namespace zorvane::intake
