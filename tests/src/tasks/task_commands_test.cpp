// The task, rule and audit commands through the runner `zorvane call` uses, on a fresh
// data folder, with a listener counting the "tasks-changed" events.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/platform/event_hub.h"
#include "tests/src/documents/documents_fixture.h"
#include "tests/support/command_fixture.h"

namespace zorvane::tasks {
namespace {

using json = nlohmann::json;

// Sends commands as JSON text and compares the replies, while a listener collects the payload of
// each "tasks-changed" event. The event hub is hooked into the context before the first command
// runs, and heard() empties the collected list, so each check covers only the commands since the
// last one. Successful task changes are expected to announce the company once. Reads, failed
// commands, upserts that change nothing, thread saves and the audit commands announce nothing.
class TaskCommands : public zorvane::testing::CommandFixture {
  protected:
    // The base class has to run first, because the context is used right afterwards. The context
    // gets only a pointer to the hub, which this fixture owns.
    void SetUp() override {
        CommandFixture::SetUp();
        context->events = &events;
        // The tests look at the list straight after a call without waiting, so they rely on the
        // event arriving before the call returns.
        handle = events.subscribe([this](const platform::EmittedEvent& event) {
            if (event.event == "tasks-changed") {
                changes.push_back(event.payload.dump());
            }
        });
    }
    // The listener captures this fixture, so it has to be removed before the fixture is destroyed.
    void TearDown() override { events.unsubscribe(handle); }

    // Parsing runs with exceptions off. A reply such as "error: ..." is not JSON, so it fails the
    // test with its own text instead of ending it with a parser exception.
    json call_json(const std::string& command, const std::string& arguments) {
        const auto reply = call(command, arguments);
        const auto parsed = json::parse(reply, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << reply;
        return parsed;
    }

    // The events heard since the last look.
    std::vector<std::string> heard() { return std::exchange(changes, {}); }

    documents::ConnectionPool& pool() { return *context->documents->pool; }

    platform::EventHub events;
    std::uint64_t handle = 0;
    std::vector<std::string> changes;
};

// Exactly one event with the trimmed name. Comparing the whole list also catches a change that is
// announced twice.
const std::vector<std::string> acme_changed{R"({"company":"Acme"})"};

TEST_F(TaskCommands, ATaskThroughItsLife) {
    for (const auto* id : {"doc-1", "doc-2"}) {
        // The last character of the id completes the 64-character hash, so the two documents get
        // different ones.
        documents::testing::insert_document(pool(), {.id = id, .company = "Acme",
                                                     .sha256 = std::string(63, 'c') + id[4]});
    }
    const auto created = call_json(
        "task_upsert",
        R"({"input":{"company":" Acme ","type":"missing_bill","title":"Bill 7","documentId":"doc-1",)"
        R"("dedupeKey":"bill-7","detail":{"amount":1200}}})");
    const auto id = created["id"].get<std::string>();
    EXPECT_EQ(created["company"], "Acme");
    EXPECT_EQ(created["detail"], json({{"amount", 1200}}));
    EXPECT_EQ(heard(), acme_changed);

    // Same company and key, so the same task is refreshed. Its document changes from doc-1 to
    // doc-2, which puts doc-1 on the list.
    const auto refreshed = call_json(
        "task_upsert",
        R"({"input":{"company":"Acme","type":"missing_bill","title":"Bill 7","documentId":"doc-2",)"
        R"("dedupeKey":"bill-7","detail":{"amount":1250}}})");
    EXPECT_EQ(refreshed["id"], id);
    EXPECT_EQ(refreshed["detail"], json({{"amount", 1250}, {"priorDocumentIds", {"doc-1"}}}));
    EXPECT_EQ(heard(), acme_changed);

    // The resolution travels as JSON text inside a JSON string, hence the escaped quotes, but the
    // reply carries it as a parsed object.
    EXPECT_EQ(call_json("task_resolve", R"({"id":")" + id +
                                            R"(","status":"done","resolutionJson":"{\"voucher\":\"9\"}","resolvedBy":"user"})")
                  ["resolution"],
              json({{"voucher", "9"}}));
    EXPECT_EQ(heard(), acme_changed);

    const std::string again =
        R"({"input":{"company":"Acme","type":"missing_bill","title":"Again","dedupeKey":"bill-7","detail":{}}})";
    // The task is done and reopen is not set, so the new title is ignored. Nothing changed, so no
    // event may follow.
    const auto unchanged = call_json("task_upsert", again);
    EXPECT_EQ(unchanged["status"], "done");
    EXPECT_EQ(unchanged["title"], "Bill 7");
    EXPECT_TRUE(heard().empty());

    const auto reopened = call_json(
        "task_upsert",
        R"({"input":{"company":"Acme","type":"missing_bill","title":"Again","dedupeKey":"bill-7",)"
        R"("detail":{},"reopen":true}})");
    EXPECT_EQ(reopened["status"], "open");
    EXPECT_EQ(reopened["resolution"], nullptr);
    EXPECT_EQ(heard(), acme_changed);

    // The time lies in the past on purpose; 10:00 at +05:30 becomes 04:30 UTC. The snooze is
    // accepted and returned as snoozed all the same.
    const auto snoozed =
        call_json("task_snooze", R"({"id":")" + id + R"(","until":"2020-01-01T10:00:00+05:30"})");
    EXPECT_EQ(snoozed["status"], "snoozed");
    EXPECT_EQ(snoozed["snoozeUntil"], "2020-01-01T04:30:00.000Z");
    EXPECT_EQ(heard(), acme_changed);
    // The listing shows a task whose snooze has run out as open, with no snooze time. Reading it
    // this way sends no event.
    const auto listed = call_json("task_list", R"({"company":"Acme"})");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["status"], "open");
    EXPECT_EQ(listed[0]["snoozeUntil"], nullptr);
    EXPECT_TRUE(heard().empty());

    EXPECT_EQ(call_json("task_event_add", R"({"taskId":")" + id +
                                              R"(","kind":"matched","actor":"agent","summary":"Found it"})")
                  ["data"],
              nullptr);
    EXPECT_EQ(heard(), acme_changed);
    // The events were emptied just before, so the single one found after the detail update belongs
    // to that update. Saving a thread therefore announces nothing.
    EXPECT_EQ(call("task_thread_save", R"({"taskId":")" + id + R"(","messagesJson":"[1]"})"),
              "null");
    EXPECT_EQ(call("task_thread_get", R"({"taskId":")" + id + R"("})"), R"("[1]")");
    EXPECT_EQ(call_json("task_update_detail", R"({"id":")" + id + R"(","detailJson":"[2]"})")["detail"],
              json::array({2}));
    EXPECT_EQ(heard(), acme_changed);

    // The count of a company includes the tasks that belong to none.
    call_json("task_upsert",
              R"({"input":{"company":"","type":"t","title":"Nobody's","detail":null}})");
    EXPECT_EQ(heard(), std::vector<std::string>{R"({"company":""})"});
    // Acme counts its own task, whose snooze is over, plus the one without a company. Other has
    // only the latter, and leaving out the company counts both.
    EXPECT_EQ(call("task_counts", R"({"company":"Acme"})"), R"({"open":2})");
    EXPECT_EQ(call("task_counts", R"({"company":"Other"})"), R"({"open":1})");
    EXPECT_EQ(call("task_counts", "{}"), R"({"open":2})");

    // The command receives only an id, yet the event names the company, so that has to be read
    // before the row is gone. The history and the thread disappear with the task, and reading them
    // afterwards gives empty answers instead of errors.
    EXPECT_EQ(call("task_delete", R"({"id":")" + id + R"("})"), "null");
    EXPECT_EQ(heard(), acme_changed);
    EXPECT_EQ(call("task_events", R"({"taskId":")" + id + R"("})"), "[]");
    EXPECT_EQ(call("task_thread_get", R"({"taskId":")" + id + R"("})"), "null");
    EXPECT_EQ(call("task_get", R"({"id":")" + id + R"("})"), "null");
}

TEST_F(TaskCommands, FailuresAnswerTheirMessageAndEmitNothing) {
    struct Case {
        const char* command;
        const char* arguments;
        const char* reply;
    };
    // Some cases pin the order of checks: with an unknown task, a wrong status word or snooze time
    // is reported first. Saving a thread does not look up the task, so its error is the database's
    // own. A missing argument is reported under its name, while a field missing inside input is
    // reported under input. The audit commands refuse a blank company, though a task may have an
    // empty one. A year given as a string is not converted.
    const Case cases[] = {
        {"task_delete", R"({"id":"nope"})", "error: Task not found: nope"},
        {"task_resolve", R"({"id":"nope","status":"done","resolvedBy":"u"})",
         "error: Task not found: nope"},
        {"task_resolve", R"({"id":"nope","status":"Done","resolvedBy":"u"})",
         "error: status must be done or dismissed"},
        {"task_resolve", R"({"id":"nope","status":"done"})",
         "error: invalid args `resolvedBy` for command `task_resolve`: command task_resolve "
         "missing required key resolvedBy"},
        {"task_snooze", R"({"id":"nope","until":"2030-01-01T00:00:00Z"})",
         "error: Task not found: nope"},
        {"task_snooze", R"({"id":"nope","until":"next week"})",
         "error: Invalid snooze time \"next week\": expected an RFC 3339 date and time such as "
         "2026-12-16T09:30:00Z or 2026-12-16T15:00:00+05:30"},
        {"task_update_detail", R"({"id":"nope","detailJson":"{}"})", "error: Task not found: nope"},
        {"task_event_add", R"({"taskId":"nope","kind":"k","actor":"a","summary":"s"})",
         "error: Task not found: nope"},
        {"task_thread_save", R"({"taskId":"nope","messagesJson":"[]"})",
         "error: FOREIGN KEY constraint failed"},
        {"task_list", R"({"statuses":"open"})",
         "error: invalid args `statuses` for command `task_list`: invalid type: string "
         "\"open\", expected a sequence"},
        {"task_get", "{}",
         "error: invalid args `id` for command `task_get`: command task_get missing required key "
         "id"},
        {"task_upsert", R"({"input":{"company":"A","type":"t","title":"x"}})",
         "error: invalid args `input` for command `task_upsert`: missing field `detail`"},
        {"audit_override_upsert",
         R"({"input":{"company":"A","fyStartYear":2024,"itemKey":"k","status":"applicable"}})",
         "error: status must be not_applicable"},
        {"audit_overrides_list", R"({"company":" ","fyStartYear":2024})",
         "error: company is required"},
        {"audit_override_clear", R"({"company":"A","fyStartYear":2024,"itemKey":""})",
         "error: itemKey is required"},
        {"audit_override_clear", R"({"company":"A","fyStartYear":"2024","itemKey":"k"})",
         "error: invalid args `fyStartYear` for command `audit_override_clear`: invalid type: "
         "string \"2024\", expected i64"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(call(item.command, item.arguments), item.reply) << item.command;
    }
    // Nothing empties the list inside the loop, so this one check covers all the cases.
    EXPECT_TRUE(heard().empty());
}

TEST_F(TaskCommands, AuditOverridesAndRules) {
    EXPECT_EQ(call("rule_list", "{}"), "[]");
    const auto stored = call_json(
        "audit_override_upsert",
        R"({"input":{"company":" Acme ","fyStartYear":2024,"itemKey":"tds.returns","status":"not_applicable","note":"No TDS"}})");
    EXPECT_EQ(stored["company"], "Acme");
    EXPECT_EQ(stored["note"], "No TDS");
    // The listing asks for "Acme" without spaces and finds the override because the name was
    // trimmed when stored.
    EXPECT_EQ(call_json("audit_overrides_list", R"({"company":"Acme","fyStartYear":2024})").size(),
              1u);
    EXPECT_EQ(call("audit_override_clear",
                   R"({"company":"Acme","fyStartYear":2024,"itemKey":"tds.returns"})"),
              "true");
    // The reply tells whether a row was removed, so clearing twice gives false the second time and
    // is not an error.
    EXPECT_EQ(call("audit_override_clear",
                   R"({"company":"Acme","fyStartYear":2024,"itemKey":"tds.returns"})"),
              "false");
    EXPECT_EQ(call("audit_overrides_list", R"({"company":"Acme","fyStartYear":2024})"), "[]");
    // Overrides are not tasks, so neither storing nor clearing one may announce a task change.
    EXPECT_TRUE(heard().empty());
}

}  // namespace
}  // namespace zorvane::tasks
