// The platform double's task and run service and its generic faults, checked with a plain
// HTTP client.
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/fake_platform.h"

namespace zorvane::fakes {
namespace {

using Json = nlohmann::json;

// The same id is written out again in the organization list in SetUp; changing only one of the two
// would turn the task calls into 404.
constexpr const char* org = "org-acme";
// Tests append ids and queries to this path as plain text, so an id with reserved characters has
// to be percent-encoded by the caller.
const std::string base = std::string("/api/") + org + "/sablewick/tasks";

// One signed-in client of one double whose organization list holds "org-acme".
class TaskService : public ::testing::Test {
  protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so tests can use `platform` and
    // `client` without checking them for null.
    void SetUp() override {
        auto started = FakePlatform::start();
        ASSERT_TRUE(started.has_value()) << started.error();
        platform = std::move(*started);
        platform->organizations().set_organizations(nlohmann::ordered_json::parse(
            R"([{"id":"org-acme","name":"ACME","booksSource":"tally","tallyCompanyGuid":"g","tallyBooksFrom":"20240401"}])"));
        token = platform->oauth().issue_tokens("client-a").access_token;
        client = std::make_unique<httplib::Client>("127.0.0.1", platform->port());
        client->set_bearer_token_auth(token);
        // The run test sends an 8 MiB trace through this client. A timeout would reach the tests
        // as status -1, indistinguishable from a dropped connection.
        client->set_read_timeout(std::chrono::seconds(60));
        client->set_write_timeout(std::chrono::seconds(60));
    }

    // Holds -1 and a null body when no HTTP answer arrived. An answer that isn't JSON keeps its
    // status and has a discarded value as its body.
    struct Reply {
        int status = 0;
        Json body;
    };

    // Sends one request and never asserts, so tests can expect refusals and dropped connections as
    // well as successes. `body` is ignored for GET and DELETE.
    Reply call(const std::string& method, const std::string& path, const std::string& body = "") {
        auto send = [&]() -> httplib::Result {
            if (method == "GET") {
                return client->Get(path);
            }
            if (method == "POST") {
                return client->Post(path, body, "application/json");
            }
            if (method == "PUT") {
                return client->Put(path, body, "application/json");
            }
            if (method == "PATCH") {
                return client->Patch(path, body, "application/json");
            }
            // Any other method name ends up here, so a further method needs its own branch above.
            return client->Delete(path);
        };
        const auto result = send();
        // An httplib result without a response must not be dereferenced. No HTTP status is -1, so
        // the outage tests can compare with it directly.
        if (!result) {
            return {-1, nullptr};
        }
        // With exceptions turned off, a body that isn't JSON doesn't throw, and the test can still
        // check the status.
        return {result->status, Json::parse(result->body, nullptr, false)};
    }

    // For calls that must succeed: unwraps the `data` member of the envelope. The check is an
    // EXPECT because ASSERT can't be used in a function that returns a value, so after a failure
    // the test goes on, with null when the answer has no `data`.
    Json data(const std::string& method, const std::string& path, const std::string& body = "") {
        auto reply = call(method, path, body);
        EXPECT_EQ(reply.status, 200) << method << " " << path << ": " << reply.body.dump();
        return reply.body.is_object() ? reply.body["data"] : Json();
    }

    // Members are destroyed in reverse order, so with `platform` declared first the client is gone
    // before the double it talks to.
    std::unique_ptr<FakePlatform> platform;
    std::string token;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(TaskService, RefusesWithoutTokenAndOutsideTheOrganizations) {
    httplib::Client anonymous("127.0.0.1", platform->port());
    EXPECT_EQ(anonymous.Get(base)->status, 401);
    EXPECT_EQ(call("GET", "/api/org-other/sablewick/tasks").status, 404);
    // The body is a complete run, so the 404 can only come from the organization and not from a
    // missing field.
    EXPECT_EQ(call("POST", "/api/org-other/sablewick/runs", R"({"id":"r","kind":"k"})").status,
              404);
    EXPECT_EQ(call("GET", base).status, 200);
}

// Follows one dedupe key through its life: created, updated with another document, resolved, left
// alone, reopened. Each step relies on the state the one before it left.
TEST_F(TaskService, UpsertFollowsTheTaskTableRules) {
    const auto first = data(
        "POST", base,
        R"({"type":"confirm_match","title":"Pay","documentId":"doc-1","dedupeKey":" inv-1 ","detail":{"kind":"confirm_match"},"reopen":false})");
    EXPECT_EQ(first["status"], "open");
    // The key was sent as " inv-1 " and is stored trimmed, which is why the next upsert, sending
    // it without spaces, finds this task.
    EXPECT_EQ(first["dedupeKey"], "inv-1");
    const std::string id = first["id"];

    // Same key, another document: the same task, updated, the earlier document kept.
    const auto second = data(
        "POST", base,
        R"({"type":"provide_statement","title":"Upload","documentId":"doc-2","dedupeKey":"inv-1","detail":{"kind":"provide_statement"}})");
    EXPECT_EQ(second["id"], id);
    EXPECT_EQ(second["type"], "provide_statement");
    // The request's own detail had no such list; the double added "doc-1" when the task's document
    // changed from doc-1 to doc-2.
    EXPECT_EQ(second["detail"]["priorDocumentIds"], Json::array({"doc-1"}));

    // Tried while the task is still open, so the 400 is about the status value and not about a
    // task already resolved.
    EXPECT_EQ(call("POST", base + "/" + id + "/resolve", R"({"status":"closed"})").status, 400);
    const auto done =
        data("POST", base + "/" + id + "/resolve",
             R"({"status":"done","resolution":{"action":"linked"},"resolvedBy":"user"})");
    EXPECT_EQ(done["status"], "done");
    EXPECT_EQ(done["resolution"]["action"], "linked");
    EXPECT_TRUE(done["resolvedAt"].is_string());

    // A done task stays done unless the upsert reopens it.
    const auto kept = data(
        "POST", base,
        R"({"type":"confirm_match","title":"Again","documentId":"doc-2","dedupeKey":"inv-1","detail":{}})");
    EXPECT_EQ(kept["status"], "done");
    // The title is still the one from the second upsert. Leaving a done task alone is not an
    // error: the call answers 200 with the task as it stands.
    EXPECT_EQ(kept["title"], "Upload");
    const auto reopened = data(
        "POST", base,
        R"({"type":"confirm_match","title":"Again","documentId":"doc-2","dedupeKey":"inv-1","detail":{},"reopen":true})");
    EXPECT_EQ(reopened["status"], "open");
    EXPECT_TRUE(reopened["resolution"].is_null());
    // This upsert sent an empty detail and the document the task already had, so the earlier list
    // survives and doc-2 does not join it.
    EXPECT_EQ(reopened["detail"]["priorDocumentIds"], Json::array({"doc-1"}));

    // Without a key every upsert is a new task.
    data("POST", base, R"({"type":"review_document","title":"A","detail":{}})");
    data("POST", base, R"({"type":"review_document","title":"A","detail":{}})");
    // Three tasks: the one under "inv-1" and the two without a key, although those two have the
    // same type and title.
    EXPECT_EQ(data("GET", base).size(), 3u);
    EXPECT_EQ(call("POST", base, R"({"title":"no type"})").status, 400);
}

TEST_F(TaskService, FixedNamesComeBeforeTaskIdsAndIdsAreDecoded) {
    // The first task has no status and is filled in as open. The last one's time has an offset:
    // midnight at +05:30 is 18:30 UTC on the day before, still far in the future.
    platform->tasks().set_state(org, nlohmann::ordered_json::parse(R"([
        {"id":"a/b?c","type":"confirm_match","title":"Odd id","documentId":"doc-9","detail":{"priorDocumentIds":["doc-8"]}},
        {"id":"t-2","type":"review_document","title":"Done","status":"done","documentId":"doc-9","detail":{}},
        {"id":"t-3","type":"review_document","title":"Snoozed","status":"snoozed","snoozeUntil":"2000-01-01T00:00:00.000Z","detail":{}},
        {"id":"t-4","type":"review_statement","title":"Later","status":"snoozed","snoozeUntil":"2999-01-01T00:00:00+05:30","detail":{}}])"),
                                nlohmann::ordered_json::array(), nlohmann::ordered_json::object());
    // The due snooze is open again; the later one is not.
    EXPECT_EQ(data("GET", base + "/counts"), Json({{"open", 2}}));
    // Two tasks hold doc-9, yet it is listed once; doc-8 comes only from the first task's prior
    // documents. The comparison also fixes the order.
    EXPECT_EQ(data("GET", base + "/document-ids"), Json::array({"doc-9", "doc-8"}));
    // Sent raw, the slash would add a path segment and the question mark would begin the query, so
    // the id travels as %2F and %3F.
    EXPECT_EQ(data("GET", base + "/a%2Fb%3Fc")["title"], "Odd id");
    EXPECT_EQ(call("GET", base + "/missing").status, 404);

    // Keeps the ids in the order of the answer, so the comparisons below check the order of
    // creation as well as the filter.
    const auto listed = [&](const std::string& query) {
        std::vector<std::string> ids;
        for (const auto& task : data("GET", base + query)) {
            ids.push_back(task["id"]);
        }
        return ids;
    };
    EXPECT_EQ(listed(""), (std::vector<std::string>{"a/b?c", "t-2", "t-3", "t-4"}));
    EXPECT_EQ(listed("?statuses=open,snoozed"), (std::vector<std::string>{"a/b?c", "t-3", "t-4"}));
    // Both filters must match: "a/b?c" is open but of another type, and "t-4" has a listed type
    // but is still snoozed, which leaves "t-3".
    EXPECT_EQ(listed("?statuses=open&types=review_document,review_statement"),
              (std::vector<std::string>{"t-3"}));

    EXPECT_EQ(call("POST", base + "/t-2/snooze", R"({"until":"soon"})").status, 400);
    // The task was seeded as done, so this also shows that a snooze is accepted on a task that
    // isn't open.
    EXPECT_EQ(
        data("POST", base + "/t-2/snooze", R"({"until":"2999-05-01T00:00:00.000Z"})")["status"],
        "snoozed");
    EXPECT_EQ(data("PATCH", base + "/t-2",
                   R"({"detail":{"kind":"review_document","phase":"x"}})")["detail"]["phase"],
              "x");
    EXPECT_EQ(call("PATCH", base + "/missing", R"({"detail":{}})").status, 404);
}

TEST_F(TaskService, EventsThreadsAndDeletion) {
    const std::string id =
        data("POST", base, R"({"type":"review_document","title":"T","detail":{}})")["id"];
    for (const char* kind : {"first", "second", "third"}) {
        // The kind is spliced into the JSON text unescaped, so the names in the loop must not
        // contain quotes or backslashes.
        data("POST", base + "/" + id + "/events",
             std::string(R"({"kind":")") + kind + R"(","actor":"user","summary":"s","data":null})");
    }
    const auto events = data("GET", base + "/" + id + "/events");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["kind"], "first");
    EXPECT_EQ(events[2]["kind"], "third");
    // The posted event named no task; the double takes the id from the path.
    EXPECT_EQ(events[1]["taskId"], id);
    EXPECT_EQ(call("POST", base + "/missing/events", R"({"kind":"k"})").status, 404);

    // A thread that was never written reads as an empty list of messages, not as 404.
    EXPECT_EQ(data("GET", base + "/" + id + "/thread"), Json({{"messages", Json::array()}}));
    EXPECT_EQ(call("PUT", base + "/" + id + "/thread", R"({"messages":{"role":"user"}})").status,
              400);
    data("PUT", base + "/" + id + "/thread", R"({"messages":[{"role":"user","content":"hi"}]})");
    EXPECT_EQ(data("GET", base + "/" + id + "/thread")["messages"][0]["content"], "hi");

    data("DELETE", base + "/" + id);
    EXPECT_EQ(call("DELETE", base + "/" + id).status, 404);
    // Reads the model directly, because the deleted task's events and thread can no longer be
    // reached through a task path that exists.
    const auto dumped = platform->tasks().dump(org);
    EXPECT_TRUE(dumped["tasks"].empty());
    EXPECT_TRUE(dumped["events"].empty());
    EXPECT_TRUE(dumped["threads"].empty());
}

TEST_F(TaskService, ImportKeepsTheTaskAndIsIdempotent) {
    const std::string moved =
        R"({"task":{"id":"local-1","type":"confirm_match","status":"done","title":"Moved",
        "documentId":"doc-1","dedupeKey":"k","detail":{},"snoozeUntil":null,"resolution":{"action":"paid_otherwise"},
        "resolvedBy":"user","createdAt":"2025-01-02T03:04:05.000Z","updatedAt":"2025-01-03T03:04:05.000Z",
        "resolvedAt":"2025-01-03T03:04:05.000Z"},
        "events":[{"at":"2025-01-02T03:04:06.000Z","kind":"created","actor":"system","summary":"made","data":null}],
        "messages":[{"role":"user","content":"hello"}]})";
    const auto imported = data("POST", base + "/import", moved);
    EXPECT_EQ(imported["id"], "local-1");
    EXPECT_EQ(imported["status"], "done");
    EXPECT_EQ(imported["createdAt"], "2025-01-02T03:04:05.000Z");
    // The same import again must neither add a second task nor append its event twice; the counts
    // of one below check both.
    data("POST", base + "/import", moved);
    const auto dumped = platform->tasks().dump(org);
    EXPECT_EQ(dumped["tasks"].size(), 1u);
    ASSERT_EQ(dumped["events"].size(), 1u);
    EXPECT_EQ(dumped["events"][0]["at"], "2025-01-02T03:04:06.000Z");
    EXPECT_EQ(dumped["threads"]["local-1"][0]["content"], "hello");
    EXPECT_EQ(call("POST", base + "/import", R"({"task":{}})").status, 400);
}

TEST_F(TaskService, RunsTakeLargeTracesAndEndOnlyWhenKnown) {
    const std::string runs = std::string("/api/") + org + "/sablewick/runs";
    EXPECT_EQ(call("POST", runs, R"({"kind":"rule_agent"})").status, 400);
    EXPECT_EQ(call("POST", runs, R"({"id":"run-1"})").status, 400);
    // 8 × 1024 × 1024 = 8,388,608 characters. An "x" needs no JSON escape, so the request body is
    // only slightly larger.
    const std::string large(8 * 1024 * 1024, 'x');
    const auto started = data("POST", runs,
                              Json{{"id", "run-1"},
                                   {"kind", "rule_agent"},
                                   {"taskId", nullptr},
                                   {"trace", {{"step", large}}}}
                                  .dump());
    EXPECT_EQ(started["status"], "running");
    EXPECT_EQ(call("PATCH", runs + "/run-9", R"({"status":"done"})").status, 404);
    const auto ended = data("PATCH", runs + "/run-1",
                            R"({"status":"failed","outcome":null,"error":"boom","taskId":"t-1"})");
    EXPECT_EQ(ended["status"], "failed");
    const auto run = platform->tasks().dump(org)["runs"][0];
    // The run started with a null `taskId` and gets it from the PATCH. This test creates no task
    // "t-1", so the double accepts the id without looking it up.
    EXPECT_EQ(run["taskId"], "t-1");
    EXPECT_EQ(run["error"], "boom");
    // The PATCH carried no trace, so this shows that ending a run keeps the one it started with.
    // Comparing sizes avoids printing megabytes on a failure.
    EXPECT_EQ(run["trace"]["step"].get<std::string>().size(), large.size());
}

TEST_F(TaskService, DropsScriptedByTextAndOutages) {
    // A dropped answer: the connection closes before anything is sent.
    PlatformAnswer dropped = PlatformAnswer::dropped();
    // The fault waits for a request containing this text and is then used up: "first" passes
    // without consuming it, the next call is dropped, and the same body sent again succeeds.
    dropped.when_contains = "second";
    platform->script("task-upsert", std::move(dropped));
    EXPECT_EQ(call("POST", base, R"({"type":"a","title":"first","detail":{}})").status, 200);
    EXPECT_EQ(call("POST", base, R"({"type":"a","title":"second","detail":{}})").status, -1);
    EXPECT_EQ(call("POST", base, R"({"type":"a","title":"second","detail":{}})").status, 200);

    // Unlike a scripted answer, an outage lasts until the next set_outage call replaces it. The
    // list names single endpoints; the flag, when true, covers them all.
    platform->set_outage({"task-counts"}, false, FakePlatform::OutageMode::server_error);
    EXPECT_EQ(call("GET", base + "/counts").status, 500);
    EXPECT_EQ(call("GET", base).status, 200);
    platform->set_outage({}, true, FakePlatform::OutageMode::drop);
    EXPECT_EQ(call("GET", base).status, -1);
    EXPECT_EQ(call("GET", "/api/organizations").status, -1);
    // An empty list with the flag off matches no endpoint, which ends the outage; the mode no
    // longer matters.
    platform->set_outage({}, false, FakePlatform::OutageMode::drop);
    EXPECT_EQ(call("GET", base + "/counts").status, 200);
}

TEST_F(TaskService, ControlPathsSeedDumpAndSetFaults) {
    // This client has no bearer token: the control paths answer without one.
    httplib::Client control("127.0.0.1", platform->port());
    const auto seeded = control.Post(
        "/__control/tasks",
        R"({"org":"org-acme","tasks":[{"id":"t-1","type":"review_document","title":"Seeded"}],
                                         "events":[{"taskId":"t-1","kind":"created","actor":"system","summary":"s"}],
                                         "threads":{"t-1":[{"role":"user"}]}})",
        "application/json");
    ASSERT_EQ(seeded->status, 200);
    // The dump comes without the {data, error} envelope, so it is parsed here instead of going
    // through data().
    const auto dumped = Json::parse(control.Get("/__control/tasks?org=org-acme")->body);
    EXPECT_EQ(dumped["tasks"][0]["status"], "open");
    EXPECT_EQ(dumped["events"][0]["kind"], "created");
    EXPECT_EQ(dumped["threads"]["t-1"].size(), 1u);
    EXPECT_EQ(control.Post("/__control/tasks", R"({"tasks":[]})", "application/json")->status, 400);

    // A GET has no body, so the text to find, "t-1", stands in its path. The drop is used up by
    // the first of the two calls below.
    ASSERT_EQ(control
                  .Post("/__control/script",
                        R"({"endpoint":"task-get","fault":"drop","bodyContains":"t-1"})",
                        "application/json")
                  ->status,
              200);
    EXPECT_EQ(call("GET", base + "/t-1").status, -1);
    EXPECT_EQ(call("GET", base + "/t-1").status, 200);
    EXPECT_EQ(control
                  .Post("/__control/script", R"({"endpoint":"task-get","fault":"slow"})",
                        "application/json")
                  ->status,
              400);

    ASSERT_EQ(control
                  .Post("/__control/outage", R"({"endpoints":["tasks-list"],"mode":"500"})",
                        "application/json")
                  ->status,
              200);
    EXPECT_EQ(call("GET", base).status, 500);
    EXPECT_EQ(
        control
            .Post("/__control/outage", R"({"endpoints":"all","mode":"slow"})", "application/json")
            ->status,
        400);
    // The mode may be left out when the list is empty, and the outage on the list endpoint ends,
    // as the next call shows.
    ASSERT_EQ(control.Post("/__control/outage", R"({"endpoints":[]})", "application/json")->status,
              200);
    EXPECT_EQ(call("GET", base).status, 200);
}

}  // namespace
}  // namespace zorvane::fakes
