// The link commands through the command runner, as `zorvane call` runs them.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/documents/document_queries.h"
#include "tests/src/documents/documents_fixture.h"
#include "tests/support/command_fixture.h"

namespace zorvane::intake {
namespace {

using documents::testing::insert_document;
using documents::testing::insert_link;
using documents::testing::query_count;
using documents::testing::run_sql;
using nlohmann::json;

class LinkCommandsTest : public zorvane::testing::CommandFixture {
  protected:
    void SetUp() override {
        CommandFixture::SetUp();
        insert_document(pool(), {.id = "doc-a", .company = "ACME", .sha256 = std::string(64, 'a')});
        insert_document(pool(), {.id = "doc-b", .company = "ACME", .sha256 = std::string(64, 'b')});
    }

    documents::ConnectionPool& pool() { return *context->documents->pool; }

    json reply(const std::string& command, const json& arguments) {
        const auto text = call(command, arguments.dump());
        EXPECT_FALSE(text.starts_with("error: ")) << text;
        return text.starts_with("error: ") ? json() : json::parse(text);
    }

    std::int64_t links() { return query_count(pool(), "SELECT COUNT(*) FROM document_links"); }

    static std::vector<std::string> sorted(std::vector<std::string> texts) {
        std::ranges::sort(texts);
        return texts;
    }
};

TEST_F(LinkCommandsTest, LinkingAgainUpdatesTheSameRowAndClearsWhatIsLeftOut) {
    const auto first = reply("document_link", {{"documentId", "doc-a"},
                                                {"targetType", "voucher"},
                                                {"targetId", "v1"},
                                                {"targetLabel", "S-1"},
                                                {"linkMethod", " "},
                                                {"confidence", 0.9}});
    EXPECT_EQ(first["documentId"], "doc-a");
    EXPECT_EQ(first["company"], "ACME");
    EXPECT_EQ(first["targetLabel"], "S-1");
    EXPECT_EQ(first["linkMethod"], "manual");
    EXPECT_EQ(first["confidence"], 0.9);
    EXPECT_EQ(first["id"].get<std::string>().size(), 36U);

    // The document moves to another company: the link keeps the company it was made with.
    run_sql(pool(), "UPDATE documents SET company = 'Elsewhere' WHERE id = 'doc-a'");
    const auto second = reply("document_link", {{"documentId", "doc-a"},
                                                 {"targetType", "voucher"},
                                                 {"targetId", "v1"},
                                                 {"linkMethod", " by hand "}});
    EXPECT_EQ(second["id"], first["id"]);
    EXPECT_EQ(second["createdAt"], first["createdAt"]);
    EXPECT_EQ(second["company"], "ACME");
    EXPECT_TRUE(second["targetLabel"].is_null());
    EXPECT_TRUE(second["confidence"].is_null());
    EXPECT_EQ(second["linkMethod"], " by hand ");
    EXPECT_EQ(links(), 1);

    // The reply is the stored row.
    EXPECT_EQ(reply("document_get", {{"id", "doc-a"}})["links"], json::array({second}));
}

TEST_F(LinkCommandsTest, LinkRefusalsAndEmptyTargets) {
    EXPECT_EQ(call("document_link", R"({"documentId":"doc-a ","targetType":"voucher",)"
                                    R"("targetId":"v1","linkMethod":"auto"})"),
              "error: Document not found: doc-a ");
    EXPECT_EQ(links(), 0);
    const auto empty = reply("document_link", {{"documentId", "doc-a"},
                                               {"targetType", ""},
                                               {"targetId", ""},
                                               {"targetLabel", nullptr},
                                               {"linkMethod", "auto"},
                                               {"confidence", nullptr}});
    EXPECT_EQ(empty["targetType"], "");
    EXPECT_EQ(empty["targetId"], "");
    EXPECT_EQ(call("document_link", R"({"documentId":"doc-a","targetType":"voucher",)"
                                    R"("targetId":"v1"})"),
              "error: invalid args `linkMethod` for command `document_link`: command "
              "document_link missing required key linkMethod");
}

TEST_F(LinkCommandsTest, UnlinkingTwiceAndLinksOfADeletedDocument) {
    const auto link = reply("document_link", {{"documentId", "doc-a"},
                                              {"targetType", "voucher"},
                                              {"targetId", "v1"},
                                              {"linkMethod", "auto"}});
    const std::string id = link["id"];
    EXPECT_EQ(call("document_unlink", json{{"linkId", id}}.dump()), "null");
    EXPECT_EQ(call("document_unlink", json{{"linkId", id}}.dump()), "error: Link not found: " + id);

    const auto other = reply("document_link", {{"documentId", "doc-b"},
                                               {"targetType", "voucher"},
                                               {"targetId", "v1"},
                                               {"linkMethod", "auto"}});
    ASSERT_TRUE(documents::delete_document_row(pool(), "doc-b").has_value());
    EXPECT_EQ(links(), 0);
    EXPECT_EQ(call("document_unlink", json{{"linkId", other["id"]}}.dump()),
              "error: Link not found: " + other["id"].get<std::string>());
}

TEST_F(LinkCommandsTest, LinksForTargetMatchIdsAndLabelsOnceEach) {
    insert_link(pool(), "by-id", "doc-a", "ACME", "voucher", "v1", "S-1");
    insert_link(pool(), "by-label", "doc-b", "ACME", "voucher", "v7", "S-2");
    insert_link(pool(), "other-type", "doc-a", "ACME", "ledger", "v1");
    insert_link(pool(), "other-company", "doc-b", "Other", "voucher", "v1");
    run_sql(pool(), "UPDATE document_links SET created_at = '2024-05-01T00:00:00Z' "
                    "WHERE id = 'by-label'");

    const auto ids_of = [](const json& records) {
        std::vector<std::string> ids;
        for (const auto& record : records) {
            ids.push_back(record["id"]);
        }
        return ids;
    };
    // "v1" matches by-id's target, "S-1" its label, "S-2" by-label's label: each once,
    // newest first.
    EXPECT_EQ(ids_of(reply("document_links_for_target", {{"company", " ACME\t"},
                                                         {"targetType", "voucher"},
                                                         {"targetIds", {"v1", "S-1", "S-2", "v1"}}})),
              (std::vector<std::string>{"by-label", "by-id"}));
    EXPECT_EQ(reply("document_links_for_target",
                    {{"company", "ACME"}, {"targetType", " voucher"}, {"targetIds", {"v1"}}}),
              json::array());

    // An empty list is answered without the database: it still answers with the table gone.
    run_sql(pool(), "DROP TABLE document_links");
    EXPECT_EQ(call("document_links_for_target",
                   R"({"company":"ACME","targetType":"voucher","targetIds":[]})"),
              "[]");
    EXPECT_EQ(call("document_links_for_target",
                   R"({"company":"ACME","targetType":"voucher","targetIds":["v1"]})"),
              "error: no such table: document_links");
}

TEST_F(LinkCommandsTest, LinkedTargetIdsLeaveOutLabelsOfSpacesOnly) {
    insert_link(pool(), "l1", "doc-a", "ACME", "voucher", "v1", "Rent");
    insert_link(pool(), "l2", "doc-b", "ACME", "voucher", "v2", "   ");
    insert_link(pool(), "l3", "doc-b", "ACME", "voucher", "v3", "\t\t");
    insert_link(pool(), "l4", "doc-a", "ACME", "voucher", "v2");
    insert_link(pool(), "l5", "doc-a", "ACME", "ledger", "Cash");
    insert_link(pool(), "l6", "doc-a", "Other", "voucher", "v9");
    const auto answered = reply("document_linked_target_ids",
                                {{"company", " ACME "}, {"targetType", "voucher"}});
    EXPECT_EQ(sorted(answered.get<std::vector<std::string>>()),
              sorted({"v1", "Rent", "v2", "v3", "\t\t"}));
}

TEST_F(LinkCommandsTest, BatchAnswersVerdictsInOrder) {
    const auto answered = call(
        "document_link_batch",
        json{{"links",
              {{{"documentId", " doc-a "}, {"targetType", "voucher"}, {"targetId", "v1"}, {"linkMethod", ""}},
               json::array({"doc-b", "voucher", " v1 ", "S-1", "auto", 0.5}),
               json::array({"doc-a", "voucher", "v1", nullptr, "auto", nullptr}),
               {{"documentId", "nope"}, {"targetType", "voucher"}, {"targetId", "v1"}, {"linkMethod", "auto"}},
               {{"documentId", ""}, {"targetType", "voucher"}, {"targetId", "v1"}, {"linkMethod", "auto"}}}}}
            .dump());
    EXPECT_EQ(answered,
              R"([{"documentId":"doc-a","targetId":"v1","ok":true,"message":"linked"},)"
              R"({"documentId":"doc-b","targetId":"v1","ok":true,"message":"linked"},)"
              R"({"documentId":"doc-a","targetId":"v1","ok":true,"message":"already linked"},)"
              R"({"documentId":"nope","targetId":"v1","ok":false,"message":"Document not found"},)"
              R"({"documentId":"","targetId":"v1","ok":false,)"
              R"("message":"documentId, targetType and targetId are required"}])");
    EXPECT_EQ(links(), 2);
}

// The whole `links` array is read before anything is stored: a bad element anywhere
// refuses the call and links nothing.
TEST_F(LinkCommandsTest, BatchArgumentRefusalsLinkNothing) {
    const std::string good = R"({"documentId":"doc-a","targetType":"voucher","targetId":"v1","linkMethod":"auto"})";
    struct Case {
        std::string links;
        std::string message;
    };
    const std::vector<Case> cases{
        {"[" + good + "," + good + R"(,"doc-b"])",
         "invalid args `links` for command `document_link_batch`: invalid type: string \"doc-b\", "
         "expected struct DocumentLinkInput"},
        {"[" + good + R"(,{"documentId":"doc-b","targetType":"voucher","targetId":"v1"}])",
         "invalid args `links` for command `document_link_batch`: missing field `linkMethod`"},
        {"[" + good + R"(,{"documentId":"doc-b","targetType":"voucher","targetId":"v1","linkMethod":null}])",
         "invalid args `links` for command `document_link_batch`: invalid type: null, expected a "
         "string"},
        {"[" + good + R"(,["doc-b","voucher","v1",null,"auto"]])",
         "invalid args `links` for command `document_link_batch`: invalid length 5, expected "
         "struct DocumentLinkInput with 6 elements"},
        {R"({"documentId":"doc-a"})",
         "invalid args `links` for command `document_link_batch`: invalid type: map, expected a "
         "sequence"},
    };
    for (const auto& [links_text, message] : cases) {
        EXPECT_EQ(call("document_link_batch", R"({"links":)" + links_text + "}"), "error: " + message)
            << links_text;
    }
    EXPECT_EQ(links(), 0);
}

}  // namespace
}  // namespace zorvane::intake
