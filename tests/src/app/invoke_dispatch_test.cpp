// Dispatch: unknown names, the synchronous and asynchronous paths, and one
// answer per invocation whatever the body does.
#include "src/app/invoke_dispatch.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/platform/opener.h"

namespace zorvane::app {
namespace {

using namespace std::chrono_literals;

// Collects every answer an invocation gets, with the thread that sent it.
struct Answers {
    // Guards the fields below, since answers may arrive on a pool thread while the test reads
    // them.
    std::mutex lock;
    std::vector<CommandReply> replies;
    std::vector<std::thread::id> threads;
    // Fulfilled by the first answer, which lets a test wait for a pool thread instead of polling.
    std::promise<void> first;
    bool signalled = false;

    // The responder keeps a pointer to this object, so the object must stay where it is and
    // outlive the last answer.
    Responder responder() {
        return Responder([this](CommandReply reply) {
            std::lock_guard held(lock);
            replies.push_back(std::move(reply));
            threads.push_back(std::this_thread::get_id());
            // Setting a promise twice throws. The flag lets a wrong second answer be recorded in
            // `replies`, where the size checks find it.
            if (!signalled) {
                signalled = true;
                first.set_value();
            }
        });
    }
};

Invocation invocation(std::string name, std::string arguments, Answers& answers) {
    return Invocation{std::move(name), nlohmann::json::parse(arguments), answers.responder()};
}

class Dispatch : public ::testing::Test {
  protected:
    // Declared before the context, because members are built in order and the context is given
    // this log.
    applog::AppLog log;
    AppContext context{log, std::make_unique<platform::HeadlessOpener>()};
};

TEST_F(Dispatch, UnknownNamesAreNotTaken) {
    for (const char* name : {"Tally_status", "tally_status ", "no_such_command"}) {
        Answers answers;
        auto call = invocation(name, "{}", answers);
        // Although the call is passed with `std::move`, a name that is not taken leaves it
        // untouched. The checks below rely on that, and so does handing the same call on to
        // `invoke_handler`.
        EXPECT_FALSE(invoke_dispatch(context, std::move(call))) << name;
        EXPECT_EQ(call.command, name);
        EXPECT_FALSE(call.responder.answered());
        // This entry point takes the same unknown name and answers it with the not-found text, so
        // the caller is not left waiting.
        invoke_handler(context, std::move(call));
        ASSERT_EQ(answers.replies.size(), 1U);
        EXPECT_EQ(answers.replies[0],
                  std::unexpected(std::string("Command ") + name + " not found"));
    }
}

TEST_F(Dispatch, SynchronousCommandAnswersBeforeReturning) {
    Answers answers;
    ASSERT_TRUE(invoke_dispatch(
        context, invocation("app_log", R"({"level":"info","source":"t","message":"m"})", answers)));
    // Read without waiting or locking: the answer was given on this very thread before the
    // dispatch returned.
    ASSERT_EQ(answers.replies.size(), 1U);
    EXPECT_EQ(answers.replies[0], CommandReply("null"));
    EXPECT_EQ(answers.threads[0], std::this_thread::get_id());
}

// `message` has the wrong type too, but the missing `source` is what gets reported.
TEST_F(Dispatch, SynchronousArgumentFailureAnswersTheArgumentMessage) {
    Answers answers;
    ASSERT_TRUE(invoke_dispatch(context,
                                invocation("app_log", R"({"level":"info","message":5})", answers)));
    ASSERT_EQ(answers.replies.size(), 1U);
    EXPECT_EQ(answers.replies[0],
              std::unexpected(std::string(
                  "invalid args `source` for command `app_log`: command app_log missing "
                  "required key source")));
}

TEST_F(Dispatch, AsynchronousCommandAnswersOnThePoolAfterReturning) {
    Answers answers;
    ASSERT_TRUE(
        invoke_dispatch(context, invocation("write_text_file", R"({"contents":"x"})", answers)));
    ASSERT_EQ(answers.first.get_future().wait_for(10s), std::future_status::ready);
    // The responder fulfils the promise while still holding the lock. Taking it here waits until
    // the pool thread has left the responder.
    std::lock_guard held(answers.lock);
    ASSERT_EQ(answers.replies.size(), 1U);
    EXPECT_EQ(answers.replies[0],
              std::unexpected(std::string("invalid args `destPath` for command "
                                          "`write_text_file`: command write_text_file missing "
                                          "required key destPath")));
    EXPECT_NE(answers.threads[0], std::this_thread::get_id());
}

CommandReply throwing_body(AppContext&, const CommandCall&) {
    throw std::runtime_error("boom");
}
// An int is no `std::exception`, so there is no text to add, and the answer ends after "failed
// unexpectedly".
CommandReply throwing_other(AppContext&, const CommandCall&) {
    throw 7;
}

TEST_F(Dispatch, ThrowingBodyAnswersOnceWithAFailure) {
    for (const auto mode : {CommandMode::synchronous, CommandMode::asynchronous}) {
        for (const auto body : {throwing_body, throwing_other}) {
            // The entry is not in the command table, so it goes straight to `dispatch_entry`, past
            // the lookup by name. Two modes and two bodies make four runs.
            const CommandEntry entry{"test_throwing", mode, 1, body};
            auto answers = std::make_unique<Answers>();
            dispatch_entry(context, entry, invocation("test_throwing", "{}", *answers));
            ASSERT_EQ(answers->first.get_future().wait_for(10s), std::future_status::ready);
            std::this_thread::sleep_for(20ms);  // room for a wrong second answer to arrive
            std::lock_guard held(answers->lock);
            ASSERT_EQ(answers->replies.size(), 1U);
            ASSERT_FALSE(answers->replies[0].has_value());
            EXPECT_EQ(answers->replies[0].error(),
                      body == throwing_body ? "command test_throwing failed unexpectedly: boom"
                                            : "command test_throwing failed unexpectedly");
        }
    }
}

std::atomic<int> running{0};
// The highest value `running` has reached. The command body is a plain function and cannot capture
// anything, so the counters live outside the test.
std::atomic<int> most_running{0};

CommandReply blocking_body(AppContext&, const CommandCall&) {
    const int now = ++running;
    int seen = most_running.load();
    // Raises the maximum without a lock. A failed exchange reloads `seen`: with `now` 3 and `seen`
    // 2, if another thread stores 4 first, `seen` becomes 4 and the loop ends with the higher
    // value kept.
    while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
    }
    // Holds the thread long enough for all eight calls to overlap.
    std::this_thread::sleep_for(200ms);
    --running;
    return "null";
}

// Blocking commands do not wait for each other: each gets a thread of its own.
TEST_F(Dispatch, BlockingAsynchronousCommandsRunTogether) {
    const CommandEntry entry{"test_blocking", CommandMode::asynchronous, 1, blocking_body};
    // Held by pointer because `Answers` contains a mutex and cannot be moved, and because each
    // responder keeps its address while the vector grows.
    std::vector<std::unique_ptr<Answers>> all;
    for (int index = 0; index < 8; ++index) {
        all.push_back(std::make_unique<Answers>());
        dispatch_entry(context, entry, invocation("test_blocking", "{}", *all.back()));
    }
    for (auto& answers : all) {
        ASSERT_EQ(answers->first.get_future().wait_for(10s), std::future_status::ready);
    }
    // Reached only if all eight bodies were inside the sleep at once; a pool limited to four
    // threads would give 4.
    EXPECT_EQ(most_running.load(), 8);
}

TEST(DispatchMessages, NameTheCommandAsReceived) {
    // The trailing blank of the name is kept, hence the two blanks before "not found".
    EXPECT_EQ(not_found_message("tally_status "), "Command tally_status  not found");
    EXPECT_EQ(command_kit::state_not_managed_message("tally_status", "state"),
              "state not managed for field `state` on command `tally_status`");
}

}  // namespace
}  // namespace zorvane::app
