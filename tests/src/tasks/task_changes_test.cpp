// Creating, refreshing, resolving, snoozing and re-detailing tasks.
#include "src/tasks/task_changes.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/tasks/task_event_store.h"
#include "tests/src/tasks/tasks_fixture.h"

namespace zorvane::tasks {
namespace {

using namespace testing;

// Exercises the calls that create and change tasks, checking both the returned task and the raw
// column text left in the database. An upsert finds its task by company and dedupe key: it creates
// one, refreshes the one it finds, or leaves a resolved one alone unless reopen is set. A refresh
// also carries the ids of earlier documents along in the detail. Resolve, snooze and update detail
// work by task id. The times t0, t1 and t2 are passed in by the tests, so a stored time shows
// which call wrote it last.
class TaskChangesTest : public TasksTest {};

// Plain TEST is enough here, as the merge works on JSON values and ids without a database.
TEST(MergePriorDocumentIds, FollowsThePreviousListAndIds) {
    // The list holds a number and a repeated id on purpose: the merge drops entries that are not
    // strings but keeps duplicates, so this always reads back as "a", "a".
    const auto previous = json{{"priorDocumentIds", {"a", 5, "a"}}};
    struct Case {
        const char* name;
        json previous_detail;
        std::optional<std::string> previous_id;
        json new_detail;
        std::optional<std::string> new_id;
        json expected;
    };
    // The old list is carried over first. The previous id is then appended only if there is a new
    // id, the two differ and the list does not hold it yet. With "b" moving to "c" the result is
    // a, a, b; with "a" moving to "c" it stays a, a. An object always ends up with a list, even an
    // empty one, and a list it brought itself is overwritten. Details that are not objects have no
    // place for the list and stay unchanged.
    const Case cases[] = {
        {"moved to another document", previous, "b", json::object(), "c",
         json{{"priorDocumentIds", {"a", "a", "b"}}}},
        {"same document", previous, "c", json::object(), "c", json{{"priorDocumentIds", {"a", "a"}}}},
        {"previous already listed", previous, "a", json::object(), "c",
         json{{"priorDocumentIds", {"a", "a"}}}},
        {"no new document", previous, "b", json::object(), std::nullopt,
         json{{"priorDocumentIds", {"a", "a"}}}},
        {"no previous list, equal ids", json::object(), "c", json::object(), "c",
         json{{"priorDocumentIds", json::array()}}},
        {"previous list not an array", json{{"priorDocumentIds", "a"}}, "b", json::object(), "c",
         json{{"priorDocumentIds", {"b"}}}},
        {"new detail replaces its own list", json(nullptr), "b",
         json{{"priorDocumentIds", {"x"}}, {"k", 1}}, "c",
         json{{"k", 1}, {"priorDocumentIds", {"b"}}}},
        {"new detail an array is left alone", previous, "b", json::array({1}), "c",
         json::array({1})},
        {"new detail null is left alone", previous, "b", json(nullptr), "c", json(nullptr)},
    };
    for (const auto& item : cases) {
        // The merge edits its third argument in place, so each case works on a copy of the
        // constant table entry.
        auto detail = item.new_detail;
        merge_prior_document_ids(item.previous_detail, item.previous_id, detail, item.new_id);
        EXPECT_EQ(detail, item.expected) << item.name;
    }
}

TEST_F(TaskChangesTest, UpsertWithoutKeyAlwaysCreates) {
    // A missing, blank or empty key all mean "no key". Such tasks never match each other, and the
    // key is stored as null instead of as blank text.
    const std::optional<std::string> keys[] = {std::nullopt, "   ", ""};
    for (const auto& key : keys) {
        const auto first = upsert(task_input("Acme", key));
        const auto second = upsert(task_input("Acme", key));
        EXPECT_NE(first.task.id, second.task.id);
        EXPECT_EQ(second.task.dedupe_key, std::nullopt);
        EXPECT_EQ(column(second.task.id, "dedupe_key"), "<null>");
    }
}

TEST_F(TaskChangesTest, UpsertWithKeyRefreshesTheSameTask) {
    create_document("doc-1");
    create_document("doc-2");
    // Company and key are padded with spaces to show that both are trimmed before storing. Without
    // that, the later upsert with "ACME" and "k1" would not find this task.
    auto input = task_input(" ACME ", " k1 ", json{{"amount", 1200.5}});
    input.document_id = "doc-1";
    const auto created = upsert(input, t0);
    EXPECT_TRUE(created.changed);
    EXPECT_EQ(created.task.company, "ACME");
    EXPECT_EQ(created.task.dedupe_key, "k1");
    EXPECT_EQ(created.task.status, "open");
    EXPECT_EQ(created.task.created_at, created.task.updated_at);
    // A new task's detail is stored as given: no list of earlier documents.
    EXPECT_EQ(column(created.task.id, "detail_json"), R"({"amount":1200.5})");

    // The snooze gives the refresh something to undo: afterwards the status must be open again and
    // the snooze time gone.
    ASSERT_TRUE(snooze_task(pool(), created.task.id, "2030-01-01T00:00:00Z", t0).has_value());
    // A refresh keeps the id, company, key and creation time, and replaces type, title, document
    // and detail. The old amount 1200.5 is gone from the detail, not merged. The document moves
    // from doc-1 to doc-2, so doc-1 enters the list of prior documents.
    auto again = task_input("ACME", "k1", json{{"amount", 99}, {"note", "ä"}});
    again.type = "other_type";
    again.title = "New title";
    again.document_id = "doc-2";
    const auto refreshed = upsert(again, t2);
    EXPECT_TRUE(refreshed.changed);
    EXPECT_EQ(refreshed.task.id, created.task.id);
    EXPECT_EQ(refreshed.task.company, "ACME");
    EXPECT_EQ(refreshed.task.dedupe_key, "k1");
    EXPECT_EQ(refreshed.task.created_at, t0);
    EXPECT_EQ(refreshed.task.updated_at, t2);
    EXPECT_EQ(refreshed.task.type, "other_type");
    EXPECT_EQ(refreshed.task.title, "New title");
    EXPECT_EQ(refreshed.task.status, "open");
    EXPECT_EQ(refreshed.task.snooze_until, std::nullopt);
    EXPECT_EQ(refreshed.task.document_id, "doc-2");
    EXPECT_EQ(column(created.task.id, "detail_json"),
              R"({"amount":99,"note":"ä","priorDocumentIds":["doc-1"]})");

    // The key is case-sensitive and belongs to one company.
    EXPECT_NE(upsert(task_input("ACME", "K1")).task.id, created.task.id);
    EXPECT_NE(upsert(task_input("Other", "k1")).task.id, created.task.id);
    // The three are ACME with k1, ACME with K1, and Other with k1; the refresh added no row.
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM tasks"), 3);
}

TEST_F(TaskChangesTest, RefreshWithoutDocumentDropsItWithoutListingIt) {
    create_document("doc-1");
    auto input = task_input("Acme", "k");
    input.document_id = "doc-1";
    upsert(input);
    // With no new document, doc-1 has not been replaced by another, so it is not listed. The empty
    // list is still written into the detail.
    const auto refreshed = upsert(task_input("Acme", "k"));
    EXPECT_EQ(refreshed.task.document_id, std::nullopt);
    EXPECT_EQ(refreshed.task.detail, json({{"priorDocumentIds", json::array()}}));
}

TEST_F(TaskChangesTest, ResolvedTaskStaysUnlessReopened) {
    const auto created = upsert(task_input("Acme", "k"), t0);
    // Both words run on the same task: the reopening at the end of the first round provides the
    // open task for the second.
    for (const std::string status : {"done", "dismissed"}) {
        const auto resolved =
            resolve_task(pool(), created.task.id, status, R"({"by":"hand"})", "user", t1);
        ASSERT_TRUE(resolved.has_value()) << resolved.error().message;

        // Without reopen the new detail is discarded. The caller gets the resolved task back with
        // changed set to false, and updated_at stays at t1 although the call passed t2.
        const auto untouched = upsert(task_input("Acme", "k", json{{"x", 1}}), t2);
        EXPECT_FALSE(untouched.changed);
        EXPECT_EQ(testing::json_of(untouched.task), testing::json_of(*resolved));
        EXPECT_EQ(column(created.task.id, "updated_at"), t1);

        auto reopen = task_input("Acme", "k", json{{"x", 1}});
        // Reopening must clear the resolution, who resolved it and when; otherwise an open task
        // would still carry the marks of a finished one.
        reopen.reopen = true;
        const auto reopened = upsert(reopen, t2);
        EXPECT_TRUE(reopened.changed);
        EXPECT_EQ(reopened.task.status, "open");
        EXPECT_EQ(reopened.task.resolution, nullptr);
        EXPECT_EQ(reopened.task.resolved_by, std::nullopt);
        EXPECT_EQ(reopened.task.resolved_at, std::nullopt);
        EXPECT_EQ(reopened.task.updated_at, t2);
    }
}

TEST_F(TaskChangesTest, UpsertNamingNoStoredDocumentChangesNothing) {
    // An empty document id does not count as "no document". It is checked against the stored
    // documents like any other id and fails the same way.
    for (const std::string document_id : {"no-such-document", ""}) {
        auto input = task_input("Acme", "k");
        input.document_id = document_id;
        // This calls upsert_task directly because the error itself is under test.
        const auto failed = upsert_task(pool(), input, t0);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().message, "FOREIGN KEY constraint failed");
    }
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM tasks"), 0);

    const auto created = upsert(task_input("Acme", "k", json{{"v", 1}}));
    auto input = task_input("Acme", "k", json{{"v", 2}});
    input.document_id = "no-such-document";
    // A failed refresh must leave the existing row as it was, so the detail still reads v 1, not
    // 2.
    ASSERT_FALSE(upsert_task(pool(), input, t2).has_value());
    EXPECT_EQ(column(created.task.id, "detail_json"), R"({"v":1})");
}

TEST_F(TaskChangesTest, NullDetailIsStoredAsNullAndGainsTheListWhenAnObjectFollows) {
    create_document("doc-1");
    create_document("doc-2");
    // A null detail is stored as the JSON text "null", which is not the same as an SQL NULL in the
    // column.
    auto input = task_input("Acme", "k", nullptr);
    input.document_id = "doc-1";
    const auto created = upsert(input);
    EXPECT_EQ(column(created.task.id, "detail_json"), "null");
    EXPECT_EQ(created.task.detail, nullptr);

    // The null detail had no list to carry over, so the list starts with doc-1, the document the
    // task is leaving. Only the new detail has to be an object for the list to be added.
    auto next = task_input("Acme", "k", json{{"a", true}});
    next.document_id = "doc-2";
    EXPECT_EQ(upsert(next).task.detail, json({{"a", true}, {"priorDocumentIds", {"doc-1"}}}));
}

TEST_F(TaskChangesTest, ConcurrentUpsertsOfOneMatterLeaveOneTask) {
    // All threads use the same company and key, so one of them creates the task and the rest must
    // refresh it. A second row would mean that looking up and inserting can interleave; an error
    // in any thread also fails the test.
    constexpr int thread_count = 16;
    std::atomic<int> failures{0};
    // Sized up front so that each thread writes only its own element and needs no lock. Growing
    // the vector from the threads would be a data race.
    std::vector<std::string> ids(thread_count);
    {
        // The inner block ends the life of the jthreads, whose destructors join. The checks after
        // it therefore run only once each thread has finished writing.
        std::vector<std::jthread> threads;
        for (int index = 0; index < thread_count; ++index) {
            // The index is captured by value because the loop keeps changing it while the threads
            // run.
            threads.emplace_back([&, index] {
                const auto outcome = upsert_task(
                    pool(), task_input("Acme", "same-bill", json{{"thread", index}}), t0);
                if (outcome) {
                    ids[index] = outcome->task.id;
                } else {
                    ++failures;
                    ADD_FAILURE() << outcome.error().message;
                }
            });
        }
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM tasks"), 1);
    for (const auto& id : ids) {
        EXPECT_EQ(id, ids.front());
    }
}

TEST_F(TaskChangesTest, ResolveChecksTheStatusWordAndTheTask) {
    const auto task = add_task("Acme");
    // The word must match exactly, with no trimming and no change of case. "open" is refused too,
    // so resolving can't be used to reopen a task.
    for (const std::string status : {"Done", " done", "open", ""}) {
        const auto refused = resolve_task(pool(), task.id, status, std::nullopt, "user", t1);
        ASSERT_FALSE(refused.has_value()) << status;
        EXPECT_EQ(refused.error().message, "status must be done or dismissed");
    }
    const auto missing = resolve_task(pool(), "no-such-task", "done", std::nullopt, "user", t1);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "Task not found: no-such-task");
    // The time is still t0, so none of the refused calls, all made with t1, touched the row.
    EXPECT_EQ(column(task.id, "updated_at"), t0);
}

TEST_F(TaskChangesTest, ResolveStoresTheResolutionTextAsGiven) {
    const auto task = add_task("Acme");
    // Only the first case has a snooze to clear. The later ones resolve a task that is already
    // dismissed, which is allowed and overwrites the earlier resolution.
    ASSERT_TRUE(snooze_task(pool(), task.id, "2030-01-01T00:00:00Z", t0).has_value());
    struct Case {
        std::optional<std::string> resolution_json;
        json resolution;
        std::string stored;
    };
    // The resolution is not checked as JSON. The text is kept character for character, including
    // the space after the colon. A missing text becomes SQL NULL, and text that does not parse is
    // stored but read back as null.
    const Case cases[] = {
        {std::nullopt, nullptr, "<null>"},
        {R"({"voucher": "42"})", json{{"voucher", "42"}}, R"({"voucher": "42"})"},
        {"not json", nullptr, "not json"},
    };
    for (const auto& item : cases) {
        const auto resolved = resolve_task(pool(), task.id, "dismissed", item.resolution_json, "", t1);
        ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
        EXPECT_EQ(resolved->status, "dismissed");
        EXPECT_EQ(resolved->resolution, item.resolution);
        // An empty name is kept as an empty string and is not turned into null.
        EXPECT_EQ(resolved->resolved_by, "");
        EXPECT_EQ(resolved->snooze_until, std::nullopt);
        EXPECT_EQ(resolved->resolved_at, t1);
        EXPECT_EQ(resolved->updated_at, t1);
        EXPECT_EQ(column(task.id, "resolution_json"), item.stored);
    }
}

TEST_F(TaskChangesTest, SnoozeStoresTheInstantInUtc) {
    const auto task = add_task("Acme");
    struct Case {
        const char* until;
        const char* stored;
    };
    // Each time is converted to UTC and written with three decimals: 15:00 at +05:30 is 09:30 UTC.
    // One fixed form lets the stored texts sort in time order.
    const Case cases[] = {
        {"2026-12-16T09:30:00.250Z", "2026-12-16T09:30:00.250Z"},
        {"2026-12-16T09:30:00Z", "2026-12-16T09:30:00.000Z"},
        {"2026-12-16T15:00:00+05:30", "2026-12-16T09:30:00.000Z"},
    };
    for (const auto& item : cases) {
        const auto snoozed = snooze_task(pool(), task.id, item.until, t1);
        ASSERT_TRUE(snoozed.has_value()) << item.until << ": " << snoozed.error().message;
        EXPECT_EQ(snoozed->status, "snoozed");
        EXPECT_EQ(snoozed->snooze_until, item.stored) << item.until;
        EXPECT_EQ(snoozed->updated_at, t1);
    }
}

TEST_F(TaskChangesTest, SnoozeRefusesWhatIsNoTime) {
    const auto task = add_task("Acme");
    // The second text lacks an offset, so it names no definite instant. The third names a day that
    // doesn't exist, as 2026 is not a leap year.
    for (const std::string until : {"", "2026-12-16T09:30:00", "2026-02-29T09:30:00Z"}) {
        const auto refused = snooze_task(pool(), task.id, until, t1);
        ASSERT_FALSE(refused.has_value()) << until;
        EXPECT_EQ(refused.error().message, snooze_time_message(until));
    }
    EXPECT_EQ(snooze_time_message("soon"),
              "Invalid snooze time \"soon\": expected an RFC 3339 date and time such as "
              "2026-12-16T09:30:00Z or 2026-12-16T15:00:00+05:30");
    EXPECT_EQ(column(task.id, "status"), "open");

    // The time is valid here, so the missing task is the only possible cause of the error.
    const auto missing = snooze_task(pool(), "nope", "2030-01-01T00:00:00Z", t1);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "Task not found: nope");
}

// Snoozing changes the status, the snooze time and updated_at only. A reopening upsert, by
// contrast, clears the resolution fields.
TEST_F(TaskChangesTest, SnoozingAResolvedTaskKeepsItsResolution) {
    const auto task = add_task("Acme");
    ASSERT_TRUE(resolve_task(pool(), task.id, "done", R"({"ok":1})", "me", t1).has_value());
    const auto snoozed = snooze_task(pool(), task.id, "2030-01-01T00:00:00Z", t2);
    ASSERT_TRUE(snoozed.has_value());
    EXPECT_EQ(snoozed->status, "snoozed");
    EXPECT_EQ(snoozed->resolution, json({{"ok", 1}}));
    EXPECT_EQ(snoozed->resolved_by, "me");
    EXPECT_EQ(snoozed->resolved_at, t1);
}

TEST_F(TaskChangesTest, UpdateDetailReplacesTheWholeDetail) {
    create_document("doc-1");
    create_document("doc-2");
    auto input = task_input("Acme", "k");
    input.document_id = "doc-1";
    const auto task = upsert(input).task;
    // Moving the task from doc-1 to doc-2 puts a list of prior documents into its detail. The
    // updates below must remove it, since they replace the detail without merging.
    input.document_id = "doc-2";
    upsert(input);
    ASSERT_TRUE(resolve_task(pool(), task.id, "done", std::nullopt, "me", t1).has_value());

    struct Case {
        const char* detail_json;
        json detail;
    };
    // Any single JSON value is accepted, not just objects. The column keeps the text as given,
    // with its outer spaces and key order, while the returned task holds the parsed value.
    const Case cases[] = {
        {" {\"b\": 1, \"a\": [2]} ", json{{"a", {2}}, {"b", 1}}},
        {"null", nullptr},
        {"[1,2]", json::array({1, 2})},
        {"3.5", 3.5},
        {"\"text\"", "text"},
    };
    for (const auto& item : cases) {
        const auto updated = update_task_detail(pool(), task.id, item.detail_json, t2);
        ASSERT_TRUE(updated.has_value()) << updated.error().message;
        EXPECT_EQ(updated->detail, item.detail) << item.detail_json;
        EXPECT_EQ(updated->status, "done");
        EXPECT_EQ(updated->document_id, "doc-2");
        EXPECT_EQ(updated->updated_at, t2);
        EXPECT_EQ(column(task.id, "detail_json"), item.detail_json);
    }
}

TEST_F(TaskChangesTest, UpdateDetailRefusesTextThatIsNotOneJsonValue) {
    const auto task = add_task("Acme");
    // Two of these texts begin with a complete value. They are refused because something follows
    // it.
    for (const std::string detail : {"{", "not json", "{} {}", "1 2", ""}) {
        // An unknown id gets the same parse error, which shows that the text is checked before the
        // task is looked up.
        for (const std::string& id : {task.id, std::string("no-such-task")}) {
            const auto refused = update_task_detail(pool(), id, detail, t1);
            ASSERT_FALSE(refused.has_value()) << detail;
            EXPECT_TRUE(refused.error().message.starts_with("Invalid detail JSON: parse error"))
                << refused.error().message;
        }
    }
    // Column 4 lies just past the three letters: the parser was still waiting for the "e" when the
    // input ended.
    EXPECT_EQ(update_task_detail(pool(), task.id, "tru", t1).error().message,
              "Invalid detail JSON: parse error at line 1, column 4: syntax error while parsing "
              "value - invalid literal; last read: 'tru'");
    const auto missing = update_task_detail(pool(), "no-such-task", "{}", t1);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "Task not found: no-such-task");
    EXPECT_EQ(column(task.id, "updated_at"), t0);
}

// Texts written by older versions or by hand that do not parse read as null, and changes
// that do not replace them leave them as they are.
TEST_F(TaskChangesTest, UnreadableStoredJsonSurvivesOtherChanges) {
    const auto task = add_task("Acme");
    // Plain SQL is needed to plant the detail, as update_task_detail refuses text that does not
    // parse.
    run_sql(pool(), "UPDATE tasks SET detail_json = 'detail?', resolution_json = 'resolution?' "
                    "WHERE id = ?",
            {task.id});
    EXPECT_EQ(stored(task.id).detail, nullptr);
    EXPECT_EQ(stored(task.id).resolution, nullptr);

    ASSERT_TRUE(snooze_task(pool(), task.id, "2030-01-01T00:00:00Z", t1).has_value());
    ASSERT_TRUE(add_task_event(pool(), {.task_id = task.id, .kind = "note", .actor = "user",
                                        .summary = "looked", .data_json = std::nullopt},
                               t1)
                    .has_value());
    EXPECT_EQ(column(task.id, "detail_json"), "detail?");
    EXPECT_EQ(column(task.id, "resolution_json"), "resolution?");

    // Resolving replaces the unreadable resolution but must not rewrite the detail. Writing back
    // the parsed task would turn "detail?" into "null" and lose the text.
    ASSERT_TRUE(resolve_task(pool(), task.id, "done", R"({"v":1})", "me", t2).has_value());
    EXPECT_EQ(column(task.id, "detail_json"), "detail?");
}

}  // namespace
}  // namespace zorvane::tasks
