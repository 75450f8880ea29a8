// The stop-signal watcher: a signal reaches `on_stop` on the watcher's thread whichever
// thread the kernel delivers it to, one watcher at a time, and the default actions return
// when it goes away.
#include "src/platform/stop_signals.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>

namespace zorvane::platform {
namespace {

using namespace std::chrono_literals;

struct Received {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<int> signals;
    std::vector<std::thread::id> threads;

    void add(int signal_number) {
        const std::lock_guard guard(lock);
        signals.push_back(signal_number);
        threads.push_back(std::this_thread::get_id());
        arrived.notify_all();
    }
    bool wait_for_count(std::size_t count) {
        std::unique_lock held(lock);
        return arrived.wait_for(held, 10s, [&] { return signals.size() >= count; });
    }
};

void (*current_action(int signal_number))(int) {
    struct sigaction now {};
    sigaction(signal_number, nullptr, &now);
    return now.sa_handler;
}

TEST(StopSignalWatcher, SignalsFromAnyThreadReachTheWatcherThread) {
    Received received;
    {
        auto watcher =
            StopSignalWatcher::start([&](int signal_number) { received.add(signal_number); });
        ASSERT_TRUE(watcher.has_value()) << watcher.error();
        EXPECT_FALSE(StopSignalWatcher::start([](int) {}).has_value()) << "one watcher at a time";

        // Directed at the process: the kernel picks any thread that does not block it.
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        ASSERT_TRUE(received.wait_for_count(1));
        // Directed at one thread that does not expect it, as a library's own thread would be.
        std::thread other([] { ::raise(SIGINT); });
        other.join();
        ASSERT_TRUE(received.wait_for_count(2));
    }
    EXPECT_EQ(received.signals, (std::vector<int>{SIGTERM, SIGINT}));
    for (const auto thread : received.threads) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    EXPECT_EQ(current_action(SIGTERM), SIG_DFL);
    EXPECT_EQ(current_action(SIGINT), SIG_DFL);

    // Gone means free: the next run may watch again.
    auto again = StopSignalWatcher::start([](int) {});
    EXPECT_TRUE(again.has_value());
}

}  // namespace
}  // namespace zorvane::platform
