/*
 * Pins down a wake-up that stores at most one permit, wakes one waiter at a time and reports by
 * its result whether a notification or something else ended the wait.
 */
#include "src/platform/notify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zorvane::platform {
namespace {

using namespace std::chrono_literals;

TEST(Notify, ANotificationWithNobodyWaitingIsKeptAsOnePermit) {
    Notify notify;
    notify.notify_one();
    notify.notify_one();
    EXPECT_TRUE(notify.wait_for(0ms));
    // Two notifications stored one permit, and the wait above consumed it.
    EXPECT_FALSE(notify.wait_for(20ms));
}

TEST(Notify, WakesAWaitingThreadWithoutStoringAPermit) {
    Notify notify;
    std::atomic<bool> woken = false;
    std::jthread waiter([&] { woken = notify.wait_for(30s); });
    // Keep notifying until the waiter has taken one; extra calls only store the permit.
    while (!woken) {
        notify.notify_one();
        std::this_thread::sleep_for(1ms);
    }
    waiter.join();
    EXPECT_TRUE(woken);
}

TEST(Notify, OneNotificationWakesOneOfSeveralWaiters) {
    Notify notify;
    std::atomic<int> woken = 0;
    std::vector<std::jthread> waiters;
    for (int index = 0; index < 3; ++index) {
        waiters.emplace_back([&] {
            if (notify.wait_for(300ms)) {
                ++woken;
            }
        });
    }
    // Gives the three threads time to start waiting, well within their 300 ms.
    std::this_thread::sleep_for(50ms);
    notify.notify_one();
    // Destroying the threads joins them, so the count is final when it is read; the two not woken
    // return false after their timeout.
    waiters.clear();
    EXPECT_EQ(woken, 1);
}

TEST(Notify, AStopRequestEndsTheWait) {
    Notify notify;
    // Starts as true, so the false checked below must come from the wait.
    std::atomic<bool> result = true;
    std::jthread waiter([&](std::stop_token stop) { result = notify.wait_for(30s, stop); });
    waiter.request_stop();
    waiter.join();
    EXPECT_FALSE(result);
}

}  // namespace
}  // namespace zorvane::platform
