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

namespace zorvane::command_kit {
namespace {

using namespace std::chrono_literals;

// Tasks that block until the test lets them go, counting those that began and ended.
struct Barrier {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int began = 0;
    int ended = 0;

    void pass() {
        std::unique_lock held(lock);
        ++began;
        changed.notify_all();
        changed.wait(held, [this] { return open; });
        ++ended;
        changed.notify_all();
    }
    bool wait_until(const std::function<bool()>& done) {
        std::unique_lock held(lock);
        return changed.wait_for(held, 30s, done);
    }
    void release() {
        const std::lock_guard held(lock);
        open = true;
        changed.notify_all();
    }
};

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
    Barrier barrier;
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
    Barrier barrier;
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
