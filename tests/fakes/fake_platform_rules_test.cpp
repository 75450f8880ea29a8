// The platform double's rules and agent tool settings, checked with a plain HTTP client.
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/fake_platform.h"

namespace zorvane::fakes {
namespace {

using Json = nlohmann::json;

// One signed-in client of a double whose organization list holds "org-acme" and
// "org-beta"; the control paths are reached over HTTP as the interface's suites do.
class RulesService : public ::testing::Test {
  protected:
    // Runs before each test with a new platform, so lists, answers and request counts do not carry
    // over from one test to the next.
    void SetUp() override {
        auto started = FakePlatform::start();
        // A fatal assertion leaves SetUp here and the test body is skipped, so the dereference
        // below happens only when the start succeeded.
        ASSERT_TRUE(started.has_value()) << started.error();
        platform = std::move(*started);
        platform->organizations().set_organizations(nlohmann::ordered_json::parse(
            R"([{"id":"org-acme","name":"ACME"},{"id":"org-beta","name":"Beta"}])"));
        client = std::make_unique<httplib::Client>("127.0.0.1", platform->port());
        // The token comes from this same platform, which is why its handlers accept it.
        client->set_bearer_token_auth(platform->oauth().issue_tokens("client-a").access_token);
    }

    int control(const std::string& path, const std::string& body) {
        // A separate client without a token, so control calls do not depend on the signed-in one.
        httplib::Client plain("127.0.0.1", platform->port());
        const auto result = plain.Post(path, body, "application/json");
        // When no response arrives the result is -1, which equals no HTTP status, so the caller's
        // comparison fails instead of reading an empty result.
        return result ? result->status : -1;
    }

    // Status and body text of a GET by the signed-in client.
    std::pair<int, std::string> get(const std::string& path) {
        const auto result = client->Get(path);
        return result ? std::pair{result->status, result->body} : std::pair{-1, std::string()};
    }

    // Declared before the client, so it is destroyed after it: members go in reverse order, and
    // the client is gone before the server stops.
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(RulesService, RefusesStrangersAndUnknownOrganizations) {
    httplib::Client anonymous("127.0.0.1", platform->port());
    for (const char* path : {"/api/org-acme/sablewick/rules", "/api/org-acme/sablewick/agent-tools"}) {
        const auto refused = anonymous.Get(path);
        // Must be fatal, because the lines below dereference the response.
        ASSERT_TRUE(refused) << path;
        EXPECT_EQ(refused->status, 401) << path;
        EXPECT_EQ(refused->body, R"({"data":null,"error":{"message":"Unauthorized"}})") << path;
    }
    // This client is signed in, so the 404 comes from the unknown organization and not from the
    // token.
    EXPECT_EQ(get("/api/org-other/sablewick/rules").first, 404);
    EXPECT_EQ(get("/api/org-other/sablewick/agent-tools").first, 404);
}

TEST_F(RulesService, AnswersWhatWasSetInItsOrderAndEmptyListsWhenUnset) {
    // Read before anything is set, to pin down the defaults: a bare empty array for rules, an
    // object with an empty array for tools.
    EXPECT_EQ(get("/api/org-acme/sablewick/rules").second, R"({"data":[],"error":null})");
    EXPECT_EQ(get("/api/org-acme/sablewick/agent-tools").second, R"({"data":{"tools":[]},"error":null})");

    // The seeds run against the order of both id and title, r2 "Zeta" before r1 "Alpha", so a
    // reply sorted by either would fail below.
    ASSERT_EQ(control("/__control/rules", R"({"organization":"org-acme","rules":[
        {"id":"r2","title":"Zeta","body":"b","enabled":true,"updatedAt":"2026-12-01T00:00:00.000Z"},
        {"id":"r1","title":"Alpha","body":"a","enabled":false,"updatedAt":"2026-12-02T00:00:00.000Z"}]})"),
              200);
    ASSERT_EQ(control("/__control/agent-tools",
                      R"({"organization":"org-acme","tools":[{"name":"save_ledger","enabled":false},{"name":"calculate","enabled":true}]})"),
              200);
    const auto rules = Json::parse(get("/api/org-acme/sablewick/rules").second);
    // Fatal, since indexing a const array past its end is undefined.
    ASSERT_EQ(rules["data"].size(), 2U);
    EXPECT_EQ(rules["data"][0]["id"], "r2");
    EXPECT_EQ(rules["data"][1]["id"], "r1");
    EXPECT_EQ(rules["error"], nullptr);
    EXPECT_EQ(get("/api/org-acme/sablewick/agent-tools").second,
              R"({"data":{"tools":[{"name":"save_ledger","enabled":false},{"name":"calculate","enabled":true}]},"error":null})");
    // The other organization keeps its own empty lists.
    EXPECT_EQ(get("/api/org-beta/sablewick/rules").second, R"({"data":[],"error":null})");

    // Null removes the list set above, and the reply returns to the default.
    ASSERT_EQ(control("/__control/rules", R"({"organization":"org-acme","rules":null})"), 200);
    EXPECT_EQ(get("/api/org-acme/sablewick/rules").second, R"({"data":[],"error":null})");
}

TEST_F(RulesService, AnswersTheFaultsOfTheOrganizationList) {
    // Each row gives an answer name with the exact status and body it must produce. The bodies are
    // raw strings, so \n and \t stay as the two-character JSON escapes seen on the wire.
    const struct {
        const char* answer;
        int status;
        const char* body;
    } faults[] = {
        {"unauthorized", 401, R"({"data":null,"error":{"message":"Unauthorized"}})"},
        {"server_error_empty", 500, ""},
        {"bad_request_multiline", 400, R"({"data":null,"error":{"message":"The request\n   could not\tbe read.\n"}})"},
        {"null_data", 200, R"({"data":null,"error":null})"},
    };
    for (const auto& fault : faults) {
        // The loop variable is a std::string so that "/__control/" + area joins text; two
        // character pointers could not be added.
        for (const std::string area : {"rules", "agent-tools"}) {
            ASSERT_EQ(control("/__control/" + area, std::string(R"({"organization":"org-acme","answer":")") + fault.answer + "\"}"), 200);
            const auto [status, body] = get("/api/org-acme/sablewick/" + area);
            EXPECT_EQ(status, fault.status) << fault.answer << " " << area;
            EXPECT_EQ(body, fault.body) << fault.answer << " " << area;
            // Only that organization answers the fault.
            EXPECT_EQ(get("/api/org-beta/sablewick/" + area).first, 200);
        }
    }
    // The loop leaves both lists on its last row, null_data. Resetting only the rules shows that
    // the two answers are independent.
    ASSERT_EQ(control("/__control/rules", R"({"organization":"org-acme","answer":"normal"})"), 200);
    EXPECT_EQ(get("/api/org-acme/sablewick/rules").first, 200);
    EXPECT_EQ(get("/api/org-acme/sablewick/agent-tools").first, 200);  // still null_data, but 200

    // Three refused settings: an unknown answer name, no organization, and a tools value that is
    // not an array.
    EXPECT_EQ(control("/__control/rules", R"({"organization":"org-acme","answer":"sometimes"})"), 400);
    EXPECT_EQ(control("/__control/rules", R"({"rules":[]})"), 400);
    EXPECT_EQ(control("/__control/agent-tools", R"({"organization":"org-acme","tools":{}})"), 400);
}

TEST_F(RulesService, TakesTheGenericFaults) {
    // The outage names one endpoint, so the other must go on answering 200.
    ASSERT_EQ(control("/__control/outage", R"({"endpoints":["rules"],"mode":"500"})"), 200);
    EXPECT_EQ(get("/api/org-acme/sablewick/rules").first, 500);
    EXPECT_EQ(get("/api/org-acme/sablewick/agent-tools").first, 200);
    // The request that got the 500 is counted too, giving one for each endpoint.
    EXPECT_EQ(platform->request_count("rules"), 1U);
    EXPECT_EQ(platform->request_count("agent-tools"), 1U);
}

}  // namespace
}  // namespace zorvane::fakes
