// The command pool grows for blocked tasks, lets idle threads go, and finishes its work.
#include "src/command_kit/command_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/src/command_kit/held_tasks.h"

namespace zorvane::command_kit {
namespace {

using namespace std::chrono_literals;

// Polls up to 1000 times with 10 ms between checks, about 10 s in all, and returns as soon as the
// condition holds.
bool eventually(const auto& condition) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(CommandPool, GrowsWhileTasksBlockAndRetiresIdleThreads) {
    CommandPool pool(50ms);
    HeldTasks gate;
    for (int index = 0; index < 6; ++index) {
        // Each task blocks its thread inside pass, so all six can begin only if the pool has six
        // threads.
        pool.submit([&gate] { gate.pass(); });
    }
    ASSERT_TRUE(gate.wait_for_began(6));
    EXPECT_EQ(pool.thread_count(), 6U);
    gate.release();
    EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));

    // A retired pool starts threads again.
    std::atomic<bool> ran{false};
    pool.submit([&ran] { ran = true; });
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(CommandPool, IdleThreadIsReused) {
    // The idle limit is far longer than the 10 ms polling step, so the first thread is still there
    // for the second task and the count stays 1.
    CommandPool pool(10s);
    std::atomic<int> done{0};
    pool.submit([&done] { ++done; });
    ASSERT_TRUE(eventually([&] { return done.load() == 1; }));
    pool.submit([&done] { ++done; });
    ASSERT_TRUE(eventually([&] { return done.load() == 2; }));
    EXPECT_EQ(pool.thread_count(), 1U);
}

TEST(CommandPool, DestructionFinishesQueuedTasks) {
    // The counter lives outside the block because tasks still add to it while the pool's
    // destructor runs.
    std::atomic<int> done{0};
    {
        CommandPool pool(10s);
        for (int index = 0; index < 50; ++index) {
            pool.submit([&done] {
                std::this_thread::sleep_for(1ms);
                ++done;
            });
        }
    }
    EXPECT_EQ(done.load(), 50);
}

TEST(CommandPool, ThrowingTaskDoesNotStopThePool) {
    CommandPool pool(10s);
    // An int is not a std::exception, so a handler for that type alone would miss it, and an
    // exception that leaves a thread's function ends the process.
    pool.submit([] { throw 1; });
    std::atomic<bool> ran{false};
    pool.submit([&ran] { ran = true; });
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

}  // namespace
}  // namespace zorvane::command_kit
