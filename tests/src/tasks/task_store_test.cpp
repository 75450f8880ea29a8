// Listing, counting, reading and deleting tasks, and the wake-up of due snoozed tasks.
#include "src/tasks/task_store.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/tasks/rules_and_threads.h"
#include "src/tasks/task_event_store.h"
#include "tests/src/tasks/tasks_fixture.h"

namespace zorvane::tasks {
namespace {

using namespace testing;

// Tasks are put in through the real upsert, then moved to the wanted status with SQL. Results are
// read either through the store functions, which wake due snoozes first, or through stored(),
// which shows the rows without waking anything.
class TaskStoreTest : public TasksTest {
  protected:
    // Gives the titles in the order the store returned them, so a comparison checks the sorting
    // along with the filter. After a failed listing the expectation reports the error and the list
    // is empty.
    std::vector<std::string> listed(TaskListFilter filter, std::string_view now = t2) {
        const auto tasks = list_tasks(pool(), filter, now);
        EXPECT_TRUE(tasks.has_value()) << tasks.error().message;
        std::vector<std::string> titles;
        for (const auto& task : tasks.value_or(std::vector<TaskRecord>{})) {
            titles.push_back(task.title);
        }
        return titles;
    }

    // A task of `company` with `title` and `type`, last updated at `now`.
    std::string add(std::string company, std::string title, std::string_view now,
                    std::string type = "missing_bill") {
        // No dedupe key is set, and the tests count on each call adding a task of its own.
        auto input = task_input(std::move(company));
        input.title = std::move(title);
        input.type = std::move(type);
        return upsert(input, now).task.id;
    }

    // Writes the columns directly and leaves updated_at out of the statement, so the order given
    // by add survives a change of status. It also allows a snooze that already lies in the past.
    // Without snooze_until a null is bound, which clears any earlier snooze.
    void set_status(const std::string& id, std::string_view status,
                    std::optional<std::string_view> snooze_until = std::nullopt) {
        run_sql(pool(), "UPDATE tasks SET status = ?, snooze_until = ? WHERE id = ?",
                {status, snooze_until ? documents::BindValue(*snooze_until) : nullptr, id});
    }

    // A failed count gives -1, a number that no test here expects, so it cannot pass for a real
    // result.
    std::int64_t open_count(std::optional<std::string> company, std::string_view now = t2) {
        const auto counts = count_open_tasks(pool(), company, now);
        EXPECT_TRUE(counts.has_value()) << counts.error().message;
        return counts.value_or(TaskCounts{-1}).open;
    }
};

// The update times run in another order than the insertions, from 00:00 for "other" to 04:00 for
// "none", so a listing in insertion order, or its reverse, would not match.
TEST_F(TaskStoreTest, ListFiltersByCompanyStatusAndTypeNewestFirst) {
    const auto a1 = add("Acme", "a1", "2026-12-16T01:00:00Z");
    add("Acme", "a2", "2026-12-16T03:00:00Z", "payable");
    const auto a3 = add("Acme", "a3", "2026-12-16T02:00:00Z");
    add("", "none", "2026-12-16T04:00:00Z");
    add("Other", "other", "2026-12-16T00:00:00Z");
    set_status(a1, "done");
    set_status(a3, "dismissed");

    using Titles = std::vector<std::string>;
    struct Case {
        const char* name;
        TaskListFilter filter;
        Titles titles;
    };
    // A blank company is a filter of its own and finds the tasks of no company, while an empty
    // list of statuses filters nothing. Trimming also takes off the no-break space U+00A0. Letter
    // case counts, so "acme" and "Open" find nothing. Filters must all hold: in "both", the status
    // leaves none, a2 and other, and the types then drop a2, which is a payable.
    const Case cases[] = {
        {"everything", {}, {"none", "a2", "a3", "a1", "other"}},
        {"company", {.company = "Acme"}, {"a2", "a3", "a1"}},
        {"company trimmed", {.company = " \tAcme\u00A0"}, {"a2", "a3", "a1"}},
        {"blank company lists tasks of no company", {.company = "   "}, {"none"}},
        {"company is exact", {.company = "acme"}, {}},
        {"statuses", {.company = "Acme", .statuses = Titles{"done", "dismissed"}}, {"a3", "a1"}},
        {"empty statuses filter nothing", {.company = "Acme", .statuses = Titles{}},
         {"a2", "a3", "a1"}},
        {"unknown status", {.statuses = Titles{"Open"}}, {}},
        {"types", {.types = Titles{"payable"}}, {"a2"}},
        {"both", {.statuses = Titles{"open"}, .types = Titles{"missing_bill", "x"}},
         {"none", "other"}},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(listed(item.filter), item.titles) << item.name;
    }
}

// Listing wakes due tasks before it filters, so a snoozed task can show up under "open" in the
// same call. The wake-up keeps to the company asked for: other_due is just as due but stays
// snoozed while only Acme is read.
TEST_F(TaskStoreTest, WakeUpOpensDueSnoozesOfItsScopeOnly) {
    const auto acme_due = add("Acme", "acme due", t0);
    const auto acme_within_second = add("Acme", "acme this second", t0);
    const auto acme_next_second = add("Acme", "acme next second", t0);
    const auto other_due = add("Other", "other due", t0);
    set_status(acme_due, "snoozed", "2026-12-16T03:00:00.000Z");
    set_status(acme_within_second, "snoozed", "2026-12-16T05:00:00.999Z");
    set_status(acme_next_second, "snoozed", "2026-12-16T05:00:01.000Z");
    set_status(other_due, "snoozed", "2026-12-16T03:00:00.000Z");

    // t2 is 05:00:00: a snooze within that second is due, one in the next second is not.
    EXPECT_EQ(listed({.company = "Acme", .statuses = std::vector<std::string>{"open"}}, t2),
              (std::vector<std::string>{"acme due", "acme this second"}));
    // Waking sets updated_at to the caller's now and clears snooze_until. As stored() wakes
    // nothing, these values were left by the listing above.
    EXPECT_EQ(stored(acme_due).updated_at, t2);
    EXPECT_EQ(stored(acme_due).snooze_until, std::nullopt);
    EXPECT_EQ(stored(acme_next_second).status, "snoozed");
    EXPECT_EQ(stored(other_due).status, "snoozed");

    // The count for Acme again leaves other_due asleep. The count without a company opens it,
    // which turns two open tasks into three, with acme_next_second still snoozed.
    EXPECT_EQ(open_count("Acme"), 2);
    EXPECT_EQ(stored(other_due).status, "snoozed");
    EXPECT_EQ(open_count(std::nullopt), 3);
    EXPECT_EQ(stored(other_due).status, "open");
}

// These reads are not limited to one company, so they wake a due task of Other whatever they
// return. The blank company is the surprising one: that listing returns only tasks of no company,
// yet wakes the others too. Each case adds its own task, so an earlier wake-up cannot make a later
// case pass.
TEST_F(TaskStoreTest, EveryUnscopedReadWakesAllCompanies) {
    struct Case {
        const char* name;
        std::function<void()> read;
    };
    const Case cases[] = {
        {"list without company", [this] { listed({}); }},
        {"list with blank company", [this] { listed({.company = " "}); }},
        {"count without company", [this] { open_count(std::nullopt); }},
        {"count with blank company", [this] { open_count("  "); }},
        {"get of any id", [this] { EXPECT_TRUE(find_task(pool(), "any", t2).has_value()); }},
    };
    for (const auto& item : cases) {
        const auto id = add("Other", item.name, t0);
        // One second before t2, the now used by every read in the table, so the snooze is due.
        set_status(id, "snoozed", "2026-12-16T04:59:59.000Z");
        item.read();
        EXPECT_EQ(stored(id).status, "open") << item.name;
    }
}

// The wake-up comes before the read, so the first answer is already open. The result has two
// layers: the outer one is empty on failure, the inner one when no task has the id.
TEST_F(TaskStoreTest, GetAnswersADueTaskOpenAndAnUnknownIdAsNone) {
    const auto id = add("Acme", "due", t0);
    set_status(id, "snoozed", "2026-12-16T04:00:00.000Z");
    const auto found = find_task(pool(), id, t1);
    ASSERT_TRUE(found.has_value());
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->status, "open");
    EXPECT_EQ((*found)->snooze_until, std::nullopt);

    // Ids are compared as given, unlike company names: the leading space makes this an unknown id,
    // which is a success holding nothing.
    const auto missing = find_task(pool(), " " + id, t1);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing, std::nullopt);
}

// The count for a company includes the tasks of no company: Acme has a and b open, c is done, and
// d makes it 3, while "Nobody" gets 1 for d alone. The listing differs, as it shows a company's
// own tasks only. A blank name counts everything, just like an absent one: a, b, d and e give 4.
TEST_F(TaskStoreTest, CountsIncludeTasksOfNoCompany) {
    add("Acme", "a", t0);
    add("Acme", "b", t0);
    set_status(add("Acme", "c", t0), "done");
    add("", "d", t0);
    add("Other", "e", t0);
    EXPECT_EQ(open_count("Acme"), 3);
    EXPECT_EQ(open_count(" Acme "), 3);
    EXPECT_EQ(open_count("Other"), 2);
    EXPECT_EQ(open_count("Nobody"), 1);
    EXPECT_EQ(open_count(std::nullopt), 4);
    EXPECT_EQ(open_count(""), 4);
}

// The kept task gets an event and a thread as well, so a deletion that clears too much fails the
// test too.
TEST_F(TaskStoreTest, DeleteRemovesTheTaskWithItsEventsAndThread) {
    const auto id = add("Acme", "to delete", t0);
    const auto kept = add("Acme", "kept", t0);
    for (const auto& task_id : {id, kept}) {
        const auto added = add_task_event(pool(), {.task_id = task_id, .kind = "created"}, t0);
        ASSERT_TRUE(added.has_value()) << added.error().message;
        const auto saved = save_task_thread(pool(), task_id, "[]", t0);
        ASSERT_TRUE(saved.has_value()) << saved.error().message;
    }
    // The answer still names the company of the task that is gone.
    const auto deleted = delete_task(pool(), id);
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(deleted->company, "Acme");
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM tasks"), 1);
    // Asking for the events or thread of a deleted task is no error: the list is empty and the
    // thread is nothing.
    EXPECT_EQ(list_task_events(pool(), id).value().size(), 0u);
    EXPECT_EQ(get_task_thread(pool(), id).value(), std::nullopt);
    EXPECT_EQ(list_task_events(pool(), kept).value().size(), 1u);
    EXPECT_EQ(get_task_thread(pool(), kept).value(), "[]");

    // Deleting the same id again is refused, with the id in the message.
    const auto again = delete_task(pool(), id);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message, "Task not found: " + id);
}

// The document goes by plain SQL, with no store function involved, so the reference must be
// cleared without one. The task itself has to survive.
TEST_F(TaskStoreTest, DocumentDeletionLeavesTheTaskWithoutDocument) {
    create_document("doc-1");
    auto input = task_input("Acme");
    input.document_id = "doc-1";
    const auto id = upsert(input).task.id;
    run_sql(pool(), "DELETE FROM documents WHERE id = 'doc-1'");
    EXPECT_EQ(stored(id).document_id, std::nullopt);
}

}  // namespace
}  // namespace zorvane::tasks
