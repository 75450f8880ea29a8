// Listing rules and keeping task threads.
#include "src/tasks/rules_and_threads.h"

#include <string>

#include <gtest/gtest.h>

#include "records/reply_encoders.h"
#include "src/tasks/task_store.h"
#include "tests/src/tasks/tasks_fixture.h"

namespace zorvane::tasks {
namespace {

using namespace testing;

// Runs the rule listing and the task thread calls against the fixture's database. Rules are
// inserted with plain SQL, which also lets a test store a value of the wrong type, and are then
// read back through list_rules. Threads go in through save_task_thread and come back through
// get_task_thread. A thread row depends on its task row, so the test that expects saves to succeed
// adds a task first.
class RulesAndThreadsTest : public TasksTest {
  protected:
    // Body and updated_at are the same for each rule, so the expected order can't come from them.
    void add_rule(std::string_view id, std::int64_t position, std::string_view created_at,
                  std::int64_t enabled = 1) {
        run_sql(pool(),
                "INSERT INTO rules (id, title, body, enabled, position, created_at, updated_at) "
                "VALUES (?, ?, 'body', ?, ?, ?, '2024-01-01T00:00:00Z')",
                {id, std::string("title ") + std::string(id), enabled, position, created_at});
    }
};

TEST_F(RulesAndThreadsTest, RulesAreListedByPositionThenCreationWhateverTheirFlag) {
    // An empty table is a success with an empty list, not an error.
    EXPECT_EQ(records::encode_reply(list_rules(pool()).value()), "[]");
    add_rule("r2", 2, "2024-01-01T00:00:00Z");
    add_rule("r1-late", 1, "2024-03-01T00:00:00Z", 0);
    // The rules go in as the exact reverse of the expected order. Position decides first, so r2
    // comes last although it was created earliest; within position 1, February comes before March.
    // An enabled value of 5 reads as true, just as 1 does.
    add_rule("r1-early", 1, "2024-02-01T00:00:00Z", 5);
    const auto rules = list_rules(pool());
    ASSERT_TRUE(rules.has_value()) << rules.error().message;
    EXPECT_EQ(records::encode_reply(*rules),
              R"([{"id":"r1-early","title":"title r1-early","body":"body","enabled":true,)"
              R"("position":1,"createdAt":"2024-02-01T00:00:00Z","updatedAt":"2024-01-01T00:00:00Z"},)"
              R"({"id":"r1-late","title":"title r1-late","body":"body","enabled":false,)"
              R"("position":1,"createdAt":"2024-03-01T00:00:00Z","updatedAt":"2024-01-01T00:00:00Z"},)"
              R"({"id":"r2","title":"title r2","body":"body","enabled":true,)"
              R"("position":2,"createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-01T00:00:00Z"}])");
}

TEST_F(RulesAndThreadsTest, ARuleWhosePositionIsNoIntegerFailsTheListing) {
    // SQLite keeps 'first' as text because it can't be turned into a number. One such row fails
    // the whole listing; it is neither skipped nor read as 0.
    run_sql(pool(),
            "INSERT INTO rules (id, title, body, enabled, position, created_at, updated_at) "
            "VALUES ('r', 't', 'b', 1, 'first', 'c', 'u')");
    const auto rules = list_rules(pool());
    ASSERT_FALSE(rules.has_value());
    EXPECT_EQ(rules.error().message, "column \"position\" holds TEXT, expected INTEGER");
}

TEST_F(RulesAndThreadsTest, AThreadIsStoredWholeAndReplacedWhole) {
    const auto task = add_task("Acme");
    // A task without a thread gives a successful nullopt, which stays distinct from the saved
    // empty string further down.
    EXPECT_EQ(get_task_thread(pool(), task.id).value(), std::nullopt);
    ASSERT_TRUE(save_task_thread(pool(), task.id, R"([{"role":"user","text":"hi"}])", t0));
    EXPECT_EQ(get_task_thread(pool(), task.id).value(), R"([{"role":"user","text":"hi"}])");
    ASSERT_TRUE(save_task_thread(pool(), task.id, "not json at all", t1));
    EXPECT_EQ(get_task_thread(pool(), task.id).value(), "not json at all");
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM task_threads"), 1);
    EXPECT_EQ(query_text(pool(), "SELECT updated_at FROM task_threads"), t1);
    ASSERT_TRUE(save_task_thread(pool(), task.id, "", t1));
    EXPECT_EQ(get_task_thread(pool(), task.id).value(), "");
    // Saving a thread is not a change of the task.
    EXPECT_EQ(column(task.id, "updated_at"), t0);
    // Ids are matched exactly: a leading space finds nothing, and that is not an error.
    EXPECT_EQ(get_task_thread(pool(), " " + task.id).value(), std::nullopt);
}

TEST_F(RulesAndThreadsTest, AThreadNeedsItsTask) {
    // The refusal comes from the database's foreign key, so the caller sees SQLite's own message.
    const auto saved = save_task_thread(pool(), "no-such-task", "[]", t0);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, "FOREIGN KEY constraint failed");
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM task_threads"), 0);
}

}  // namespace
}  // namespace zorvane::tasks
