// A task's history: adding events and listing them.
#include "src/tasks/task_event_store.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/src/tasks/tasks_fixture.h"

namespace zorvane::tasks {
namespace {

using namespace testing;

// Checks a task's history by adding events and listing them again. Adding needs an existing task,
// returns the event with that task's company, and leaves the task row alone. Listing goes by time
// and, within the same time, by the order of adding; an unknown id gives an empty list. The last
// test asks SQLite for its query plan to show that this order comes from an index and not from a
// sort.
class TaskEventsTest : public TasksTest {};

TEST_F(TaskEventsTest, AddStoresTheEventAsGivenAndLeavesTheTaskAlone) {
    // The task is made at t0 and its events at t1, so the final check of updated_at would notice
    // if adding an event touched the task.
    const auto task = add_task("", t0);
    struct Case {
        std::optional<std::string_view> data_json;
        json data;
        std::string stored;
    };
    // The data text is kept as given and parsed only for reading. A missing text, invalid JSON and
    // the word null all read as null, so only the stored column tells them apart.
    const Case cases[] = {
        {std::nullopt, nullptr, "<null>"},
        {R"({"voucher": 7})", json{{"voucher", 7}}, R"({"voucher": 7})"},
        {"not json", nullptr, "not json"},
        {"null", nullptr, "null"},
    };
    for (const auto& item : cases) {
        const auto added = add_task_event(
            pool(), {task.id, "payable_recorded", "agent", "Recorded", item.data_json}, t1);
        ASSERT_TRUE(added.has_value()) << added.error().message;
        EXPECT_EQ(added->company, "");
        EXPECT_EQ(added->event.task_id, task.id);
        EXPECT_EQ(added->event.at, t1);
        EXPECT_EQ(added->event.data, item.data);
        EXPECT_EQ(query_text(pool(), "SELECT COALESCE(data_json, '<null>') FROM task_events WHERE id = ?",
                             {added->event.id}),
                  item.stored);
        const auto listed = list_task_events(pool(), task.id);
        ASSERT_TRUE(listed.has_value());
        // The events all share the time t1, so the newest is last only because ties keep the order
        // of adding.
        EXPECT_EQ(listed->back().data, item.data);
    }
    // Empty and unlisted words are stored as they are.
    const auto odd = add_task_event(pool(), {task.id, "", "", "", std::nullopt}, t1);
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(records::encode_reply(odd->event),
              R"({"id":")" + odd->event.id + R"(","taskId":")" + task.id +
                  R"(","at":"2026-12-16T04:00:01Z","kind":"","actor":"","summary":"","data":null})");
    EXPECT_EQ(column(task.id, "updated_at"), t0);
}

TEST_F(TaskEventsTest, AddForAnUnknownTaskStoresNothing) {
    // Unlike saving a thread, adding an event reports the missing task by its id.
    const auto refused = add_task_event(pool(), {"no-such-task", "created", "user", "x", std::nullopt}, t1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "Task not found: no-such-task");
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM task_events"), 0);
}

TEST_F(TaskEventsTest, ListingIsOldestFirstAndEmptyForUnknownIds) {
    const auto task = add_task("Acme");
    // Added in the order t2, t0, t1, so a listing in insertion order would fail.
    for (const auto at : {t2, t0, t1}) {
        ASSERT_TRUE(add_task_event(pool(), {task.id, "note", "user", at, std::nullopt}, at));
    }
    const auto events = list_task_events(pool(), task.id);
    ASSERT_TRUE(events.has_value());
    ASSERT_EQ(events->size(), 3u);
    EXPECT_EQ((*events)[0].at, t0);
    EXPECT_EQ((*events)[1].at, t1);
    EXPECT_EQ((*events)[2].at, t2);
    EXPECT_TRUE(list_task_events(pool(), "no-such-task").value().empty());
    EXPECT_TRUE(list_task_events(pool(), add_task("Acme").id).value().empty());
}

TEST_F(TaskEventsTest, EventsOfTheSameSecondAreListedInTheOrderTheyWereAdded) {
    const auto task = add_task("Acme");
    // These names are not in alphabetical order, so a listing that broke ties by kind would fail.
    const std::vector<std::string> kinds = {"payable_recorded", "payment_settled", "agent_done", "note", "linked"};
    for (const auto& kind : kinds) {
        ASSERT_TRUE(add_task_event(pool(), {task.id, kind, "agent", kind, std::nullopt}, t1));
    }
    const auto events = list_task_events(pool(), task.id);
    ASSERT_TRUE(events.has_value());
    std::vector<std::string> listed;
    for (const auto& event : *events) {
        listed.push_back(event.kind);
    }
    EXPECT_EQ(listed, kinds);
}

// The listing must stay a lookup of the task's own events, in index order, however long
// the history grows.
TEST_F(TaskEventsTest, ListingUsesTheTaskEventsIndex) {
    const auto task = add_task("Acme");
    // Counts from 0 to 4999, giving 5000 events for one task. Even numbers get t1 and odd ones t0,
    // so the times alternate and reading the rows as inserted would not give the listing's order.
    run_sql(pool(),
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
            "INSERT INTO task_events (id, task_id, at, kind, actor, summary) "
            "SELECT 'e' || i, ?, CASE WHEN i % 2 = 0 THEN ? ELSE ? END, 'note', 'user', '' FROM n",
            {task.id, t1, t0});
    // Collects statistics, so the planner chooses knowing that all these rows belong to one task,
    // the case in which the index narrows the search least.
    run_sql(pool(), "ANALYZE");
    auto connection = pool().acquire();
    ASSERT_TRUE(connection.has_value());
    auto plan = (*connection)->prepare("EXPLAIN QUERY PLAN " + std::string(task_events_listing_sql()));
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    ASSERT_TRUE(plan->bind(1, std::string_view(task.id)).has_value());
    std::string details;
    // A failing step ends the loop like the last row does. The plan text is then incomplete, and
    // the search for the index line reports it.
    while (plan->step().value_or(false)) {
        details += plan->row().text("detail").value_or("?") + "\n";
    }
    EXPECT_NE(details.find("SEARCH task_events USING INDEX idx_task_events_task (task_id=?)"),
              std::string::npos)
        << details;
    // SQLite names a temporary B-tree in the plan when it has to sort separately. Its absence
    // means the rows already leave the index in the wanted order.
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;

    const auto events = list_task_events(pool(), task.id);
    ASSERT_TRUE(events.has_value());
    EXPECT_EQ(events->size(), 5000u);
    EXPECT_EQ(events->front().at, t0);
    EXPECT_EQ(events->back().at, t1);
}

}  // namespace
}  // namespace zorvane::tasks
