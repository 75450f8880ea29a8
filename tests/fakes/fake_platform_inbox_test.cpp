// The platform double's e-mail inbox, checked with a plain HTTP client.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/fake_platform.h"

namespace zorvane::fakes {
namespace {

using Json = nlohmann::json;

// One signed-in client of one double whose organization list holds "org-acme" and
// "org-beta"; the inbox control path is reached over HTTP as the interface's tests do.
class InboxService : public ::testing::Test {
  protected:
    // The double must run before the client is made, because port and token come from it. A failed
    // ASSERT here makes GoogleTest skip the test body, so no test runs with a null platform.
    void SetUp() override {
        auto started = FakePlatform::start();
        ASSERT_TRUE(started.has_value()) << started.error();
        platform = std::move(*started);
        platform->organizations().set_organizations(nlohmann::ordered_json::parse(
            R"([{"id":"org-acme","name":"ACME"},{"id":"org-beta","name":"Beta"}])"));
        client = std::make_unique<httplib::Client>("127.0.0.1", platform->port());
        client->set_bearer_token_auth(platform->oauth().issue_tokens("client-a").access_token);
    }

    // Sends no bearer token. A request that gets no HTTP answer returns -1, which matches no
    // expected status and so shows up as a failed check.
    int control(const std::string& body) {
        httplib::Client plain("127.0.0.1", platform->port());
        const auto result = plain.Post("/__control/inbox", body, "application/json");
        return result ? result->status : -1;
    }

    // The query goes into the URL as it stands, so callers must pass text that needs no escaping.
    // Returns only the "data" member, after checking the envelope around it.
    Json items(const std::string& query) {
        const auto result = client->Get("/api/sablewick/inbox/items?" + query);
        EXPECT_TRUE(result);
        EXPECT_EQ(result->status, 200) << query << ": " << result->body;
        const auto body = Json::parse(result->body);
        EXPECT_EQ(body["success"], true);
        return body["data"];
    }

    // Keeps the order of the answer, so comparing the result checks the sorting as well as which
    // items came.
    static std::vector<std::string> ids(const Json& data) {
        std::vector<std::string> list;
        for (const auto& item : data["items"]) {
            list.push_back(item["id"]);
        }
        return list;
    }

    // Declared before the client so that it is destroyed after it: the connection closes while the
    // server object still exists.
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(InboxService, RefusesWithoutTokenAndForOtherOrganizations) {
    httplib::Client anonymous("127.0.0.1", platform->port());
    // No item "a" exists, yet the answer is 401 and not 404, which shows that the token is checked
    // before the search.
    for (const char* path : {"/api/sablewick/inbox/orgs", "/api/sablewick/inbox/items?orgId=org-acme",
                             "/api/sablewick/inbox/items/a/file"}) {
        const auto result = anonymous.Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 401) << path;
        EXPECT_EQ(Json::parse(result->body), Json::parse(R"({"success":false,"error":"Unauthorized"})"));
    }
    EXPECT_EQ(anonymous.Delete("/api/sablewick/inbox/items/a")->status, 401);
    const struct {
        std::string query;
        int status;
    } refusals[] = {{"orgId=org-other", 403}, {"limit=5", 400}, {"orgId=org-acme&limit=0", 400},
                    {"orgId=org-acme&limit=51", 400}, {"orgId=org-acme&since=yesterday", 400}};
    // "limit=5" fails for its missing orgId, not for the limit; 0 and 51 lie just outside the
    // accepted range.
    for (const auto& [query, status] : refusals) {
        EXPECT_EQ(client->Get("/api/sablewick/inbox/items?" + query)->status, status) << query;
    }
}

TEST_F(InboxService, ListsAddressesForEveryOrganization) {
    const auto result = client->Get("/api/sablewick/inbox/orgs");
    ASSERT_TRUE(result);
    EXPECT_EQ(Json::parse(result->body)["data"]["orgs"],
              Json::parse(R"([{"id":"org-acme","address":"inbox+org-acme@example.invalid"},
                              {"id":"org-beta","address":"inbox+org-beta@example.invalid"}])"));
}

// 15:30 at +05:30 is 10:00 UTC, so b falls on the same instant as a and c. They are sent as c, a,
// b, so only sorting by id can list them as a, b, c.
TEST_F(InboxService, PagesInTimeAndIdOrderWithCursors) {
    // Three items share one time: a plain time cannot page through them, the cursor can.
    ASSERT_EQ(control(R"({"org":"org-acme","items":[
        {"id":"c","receivedAt":"2026-12-10T10:00:00.000Z","filename":"c.pdf","mime":"application/pdf","sizeBytes":3},
        {"id":"a","receivedAt":"2026-12-10T10:00:00Z","filename":"a.pdf","mime":"application/pdf","sizeBytes":3},
        {"id":"b","receivedAt":"2026-12-10T15:30:00+05:30","filename":"b.pdf","mime":"application/pdf","sizeBytes":3},
        {"id":"d","receivedAt":"2026-12-11T09:00:00.000Z","filename":"d.pdf","mime":"application/pdf","sizeBytes":3}]})"),
              200);
    // Has the same time as three items of the other organization, so a listing that mixed the two
    // would show it.
    ASSERT_EQ(control(R"({"org":"org-beta","items":[{"id":"x","receivedAt":"2026-12-10T10:00:00Z","sizeBytes":1}]})"), 200);

    const auto all = items("orgId=org-acme");
    EXPECT_EQ(ids(all), (std::vector<std::string>{"a", "b", "c", "d"}));
    const auto first = items("orgId=org-acme&limit=2");
    EXPECT_EQ(ids(first), (std::vector<std::string>{"a", "b"}));
    // The first page ends at b while c has the same time, so c appears here only if the cursor
    // compares ids too.
    const auto second = items("orgId=org-acme&limit=2&since=" + first["nextSince"].get<std::string>());
    EXPECT_EQ(ids(second), (std::vector<std::string>{"c", "d"}));
    // The cursor now stands at d, the last item: the page is empty and the same cursor comes back.
    const auto rest = items("orgId=org-acme&since=" + second["nextSince"].get<std::string>());
    EXPECT_TRUE(rest["items"].empty());
    EXPECT_EQ(rest["nextSince"], second["nextSince"]);
    // The plain time excludes a, b and c, which lie exactly on it; one millisecond earlier, all
    // four are listed.
    EXPECT_EQ(ids(items("orgId=org-acme&since=2026-12-10T10:00:00.000Z")), (std::vector<std::string>{"d"}));
    EXPECT_EQ(ids(items("orgId=org-acme&since=2026-12-10T09:59:59.999Z")).size(), 4U);
    // With nothing newer, the given text returns exactly as sent, without being rewritten as a
    // cursor.
    EXPECT_TRUE(items("orgId=org-acme&since=2027-01-01T00:00:00Z")["nextSince"] == "2027-01-01T00:00:00Z");
    EXPECT_TRUE(items("orgId=org-beta&since=2027-01-01T00:00:00Z")["items"].empty());
    EXPECT_EQ(ids(items("orgId=org-beta")), (std::vector<std::string>{"x"}));
}

TEST_F(InboxService, ServesFilesAndDeletes) {
    // "JVBERi0=" is "%PDF-".
    ASSERT_EQ(control(R"({"org":"org-acme","items":[
        {"id":"pdf 1","receivedAt":"2026-12-10T10:00:00Z","filename":"a.pdf","mime":"application/pdf","base64":"JVBERi0="},
        {"id":"big","receivedAt":"2026-12-10T11:00:00Z","filename":"b.pdf","mime":"application/pdf","sizeBytes":1000}]})"),
              200);
    // "%%%" fails as Base64 and "later" as a time. Neither call may leave an item behind, which
    // the dump at the end of the test confirms.
    EXPECT_EQ(control(R"({"org":"org-acme","items":[{"receivedAt":"2026-12-10T10:00:00Z","base64":"%%%"}]})"), 400);
    EXPECT_EQ(control(R"({"org":"org-acme","items":[{"receivedAt":"later","sizeBytes":1}]})"), 400);

    const auto listed = items("orgId=org-acme");
    // The 8 characters of Base64 decode to 5 bytes. The item comes first because 10:00 is before
    // 11:00, and its runId is built from its id.
    EXPECT_EQ(listed["items"][0]["sizeBytes"], 5);
    EXPECT_EQ(listed["items"][0]["runId"], "run-pdf 1");
    // The id holds a space, so the item is found only if the path is decoded before the
    // comparison.
    const auto file = client->Get("/api/sablewick/inbox/items/pdf%201/file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->body, "%PDF-");
    EXPECT_EQ(file->get_header_value("Content-Type"), "application/pdf");
    EXPECT_EQ(client->Get("/api/sablewick/inbox/items/big/file")->body, std::string(1000, 'x'));
    const auto missing = client->Get("/api/sablewick/inbox/items/none/file");
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "Inbox file not found");

    const auto deleted = client->Delete("/api/sablewick/inbox/items/pdf%201");
    EXPECT_EQ(deleted->status, 200);
    EXPECT_EQ(Json::parse(deleted->body), Json::parse(R"({"success":true})"));
    // The second delete finds nothing. Its error text differs from the "Not found" of the
    // old_server answer below, so a client can tell the two apart.
    const auto gone = client->Delete("/api/sablewick/inbox/items/pdf%201");
    EXPECT_EQ(gone->status, 404);
    EXPECT_EQ(Json::parse(gone->body), Json::parse(R"({"success":false,"error":"Inbox file not found"})"));

    ASSERT_EQ(control(R"({"deleteAnswer":"old_server"})"), 200);
    // "big" is still held, so this 404 comes from the mode and not from a missing item.
    const auto old = client->Delete("/api/sablewick/inbox/items/big");
    EXPECT_EQ(old->status, 404);
    EXPECT_EQ(Json::parse(old->body), Json::parse(R"({"success":false,"error":"Not found"})"));
    EXPECT_EQ(control(R"({"deleteAnswer":"new"})"), 400);

    httplib::Client plain("127.0.0.1", platform->port());
    // One item is left: "pdf 1" was deleted, the refused batches added nothing, and the old_server
    // delete did not remove "big".
    const auto left = Json::parse(plain.Get("/__control/inbox?org=org-acme")->body);
    ASSERT_EQ(left["items"].size(), 1U);
    EXPECT_EQ(left["items"][0]["id"], "big");
}

TEST_F(InboxService, TakesTheGenericFaults) {
    httplib::Client plain("127.0.0.1", platform->port());
    // The outage names one endpoint only, so orgs must go on answering 200. The request that met
    // the fault is still counted.
    ASSERT_EQ(plain.Post("/__control/outage", R"({"endpoints":["inbox-items"],"mode":"500"})", "application/json")->status, 200);
    EXPECT_EQ(client->Get("/api/sablewick/inbox/items?orgId=org-acme")->status, 500);
    EXPECT_EQ(client->Get("/api/sablewick/inbox/orgs")->status, 200);
    EXPECT_EQ(platform->request_count("inbox-items"), 1U);
}

}  // namespace
}  // namespace zorvane::fakes
