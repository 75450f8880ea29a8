#include "src/tally/gateway_queue.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zorvane::tally {
namespace {

using namespace std::chrono_literals;
using platform::Clock;
using platform::ManualClock;

// Waits (briefly, in real time) until `count` tickets are outstanding, so tests know the
// order in which threads took their tickets.
void wait_for_tickets(const GatewayQueue& queue, std::uint64_t count) {
    while (queue.tickets_outstanding() < count) {
        std::this_thread::yield();
    }
}

TEST(GatewayQueue, FirstTurnIsImmediate) {
    ManualClock clock;
    GatewayQueue queue(clock);
    const auto start = clock.now();
    const auto turn = queue.wait_turn();
    EXPECT_EQ(turn.ahead, 0u);
    EXPECT_EQ(turn.cooldown_waited, Clock::duration::zero());
    EXPECT_EQ(clock.now(), start);
    queue.release_turn(false);
}

TEST(GatewayQueue, SpacingCountsFromThePreviousRelease) {
    struct Case {
        std::chrono::milliseconds asked_after_release;
        std::chrono::milliseconds slept;
    };
    for (const auto& [asked_after, slept] :
         {Case{100ms, 150ms}, Case{250ms, 0ms}, Case{300ms, 0ms}, Case{0ms, 250ms}}) {
        ManualClock clock;
        GatewayQueue queue(clock);
        (void)queue.wait_turn();
        queue.release_turn(false);
        clock.advance(asked_after);
        const auto before = clock.now();
        (void)queue.wait_turn();
        EXPECT_EQ(clock.now() - before, slept) << asked_after.count();
        queue.release_turn(false);
    }
}

TEST(GatewayQueue, WaitersAreServedInTicketOrderEachSpacedFromTheLast) {
    ManualClock clock;
    GatewayQueue queue(clock);
    (void)queue.wait_turn();  // the running call

    struct Served {
        std::uint64_t ahead;
        Clock::time_point at;
    };
    std::mutex served_lock;
    std::vector<std::pair<int, Served>> served;
    std::vector<std::jthread> callers;
    for (int caller = 0; caller < 3; ++caller) {
        callers.emplace_back([&, caller] {
            const auto turn = queue.wait_turn();
            {
                std::lock_guard guard(served_lock);
                served.push_back({caller, {turn.ahead, clock.now()}});
            }
            clock.advance(1s);  // the call itself
            queue.release_turn(false);
        });
        wait_for_tickets(queue, static_cast<std::uint64_t>(caller) + 2);
    }
    const auto released = clock.now();
    queue.release_turn(false);
    callers.clear();

    ASSERT_EQ(served.size(), 3u);
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(served[index].first, index);
        EXPECT_EQ(served[index].second.ahead, static_cast<std::uint64_t>(index) + 1);
    }
    EXPECT_EQ(served[0].second.at - released, 250ms);
    EXPECT_EQ(served[1].second.at - served[0].second.at, 1s + 250ms);
    EXPECT_EQ(served[2].second.at - served[1].second.at, 1s + 250ms);
}

TEST(GatewayQueue, ATimedOutCallHoldsEveryoneOffFor30Seconds) {
    ManualClock clock;
    GatewayQueue queue(clock);
    (void)queue.wait_turn();
    const auto timed_out_at = clock.now();
    queue.release_turn(true);

    clock.advance(10s);
    auto turn = queue.wait_turn();
    EXPECT_EQ(turn.cooldown_waited, 20s);
    EXPECT_EQ(clock.now() - timed_out_at, 30s);
    clock.advance(1s);
    queue.release_turn(false);  // does not end or extend the cooldown

    clock.advance(31s);
    const auto before = clock.now();
    turn = queue.wait_turn();
    EXPECT_EQ(turn.cooldown_waited, Clock::duration::zero());
    EXPECT_EQ(clock.now(), before);
    queue.release_turn(false);
}

TEST(GatewayQueue, ACooldownEndingInsideTheSpacingWaitsForTheSpacing) {
    ManualClock clock;
    GatewayQueue queue(clock);
    (void)queue.wait_turn();
    queue.release_turn(true);  // cooldown until +30 s
    clock.advance(29900ms);
    (void)queue.wait_turn();
    queue.release_turn(false);  // spacing until +30.15 s; the cooldown ended at +30 s
    const auto released = clock.now();
    const auto turn = queue.wait_turn();
    EXPECT_EQ(turn.cooldown_waited, Clock::duration::zero());
    EXPECT_EQ(clock.now() - released, 250ms);
    queue.release_turn(false);
}

TEST(GatewayQueue, AHolderThatFailsStillLetsTheNextCallerThrough) {
    ManualClock clock;
    GatewayQueue queue(clock);
    try {
        GatewayTurnHold hold(queue);
        throw std::runtime_error("fault while holding the turn");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(queue.tickets_outstanding(), 0u);
    {
        GatewayTurnHold hold(queue);
        hold.mark_timed_out();
    }
    const auto turn = queue.wait_turn();
    EXPECT_GT(turn.cooldown_waited, 29s);
    queue.release_turn(false);
}

}  // namespace
}  // namespace zorvane::tally
