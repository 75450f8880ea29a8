// The task gate runs at most so many tasks at once, keeps a bounded queue that holds no
// thread, refuses beyond it, and runs every task it took.
#include "src/command_kit/task_gate.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/src/command_kit/held_tasks.h"

namespace zorvane::command_kit {
namespace {

using namespace std::chrono_literals;

// The gate gives its place back just after a task ends; nothing signals that moment.
bool gate_empties(const TaskGate& gate) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (gate.running() != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(TaskGateTest, RunsAtMostItsShareQueuesAFewAndRefusesTheRest) {
    CommandPool pool;
    HeldTasks barrier;
    auto gate = std::make_shared<TaskGate>(pool, 3, 2);
    std::vector<bool> taken;
    for (int task = 0; task < 8; ++task) {
        taken.push_back(gate->submit([&barrier] { barrier.pass(); }));
    }
    EXPECT_EQ(taken, (std::vector<bool>{true, true, true, true, true, false, false, false}));
    ASSERT_TRUE(barrier.wait_until([&] { return barrier.began == 3; }));
    EXPECT_EQ(gate->running(), 3U);
    EXPECT_EQ(gate->waiting(), 2U);
    // Only the running tasks hold threads: the queue waits without one.
    EXPECT_EQ(pool.thread_count(), 3U);
    // Another pool task still runs at once while the gate is full.
    bool ran = false;
    pool.submit([&] {
        const std::lock_guard held(barrier.lock);
        ran = true;
        barrier.changed.notify_all();
    });
    ASSERT_TRUE(barrier.wait_until([&] { return ran; }));
    EXPECT_EQ(barrier.began, 3);

    barrier.release();
    ASSERT_TRUE(barrier.wait_until([&] { return barrier.ended == 5; }));
    ASSERT_TRUE(gate_empties(*gate));
    EXPECT_EQ(gate->waiting(), 0U);
    // With room again, a task is taken.
    EXPECT_TRUE(gate->submit([&barrier] { barrier.pass(); }));
    ASSERT_TRUE(barrier.wait_until([&] { return barrier.ended == 6; }));
}

TEST(TaskGateTest, ATaskThatThrowsGivesItsPlaceOn) {
    CommandPool pool;
    HeldTasks barrier;
    auto gate = std::make_shared<TaskGate>(pool, 1, 4);
    ASSERT_TRUE(gate->submit([&barrier] {
        barrier.pass();
        throw std::runtime_error("failed");
    }));
    ASSERT_TRUE(gate->submit([&barrier] { barrier.pass(); }));
    ASSERT_TRUE(barrier.wait_until([&] { return barrier.began == 1; }));
    barrier.release();
    ASSERT_TRUE(barrier.wait_until([&] { return barrier.ended == 2; }));
    ASSERT_TRUE(gate_empties(*gate));
}

}  // namespace
}  // namespace zorvane::command_kit
