/*
 * Hands out tickets and lets their holders through one by one. The holder sleeps off the spacing
 * and cooldown after dropping the lock but before wait_turn returns, so its ticket stays the
 * served one and later callers keep waiting. Each wait_turn needs one release_turn, which stamps
 * the end of the call and moves service on.
 */
#include "src/tally/gateway_queue.h"

#include <algorithm>

namespace zorvane::tally {

GatewayTurn GatewayQueue::wait_turn() {
    std::optional<platform::Clock::time_point> deadline;
    platform::Clock::time_point now;
    GatewayTurn turn;
    {
        std::unique_lock guard(lock_);
        const auto ticket = next_ticket_++;
        // Ticket 5 taken while ticket 3 is served gives 2: the running call and ticket 4.
        turn.ahead = ticket - now_serving_;
        turn_changed_.wait(guard, [&] { return now_serving_ == ticket; });

        now = clock_.now();
        if (last_finished_) {
            deadline = *last_finished_ + gateway_spacing;
        }
        if (cooldown_until_ && *cooldown_until_ > now) {
            turn.cooldown_waited = *cooldown_until_ - now;
            deadline = deadline ? std::max(*deadline, *cooldown_until_) : *cooldown_until_;
        }
    }
    if (deadline && *deadline > now) {
        clock_.sleep_for(*deadline - now);
    }
    return turn;
}

void GatewayQueue::release_turn(bool timed_out) {
    {
        std::lock_guard guard(lock_);
        const auto now = clock_.now();
        last_finished_ = now;
        if (timed_out) {
            cooldown_until_ = now + timeout_cooldown;
        }
        ++now_serving_;
    }
    // Wakes all waiters, since a single wake-up could reach one whose ticket is not next; it would
    // wait again and the queue would stall.
    turn_changed_.notify_all();
}

std::uint64_t GatewayQueue::tickets_outstanding() const {
    std::lock_guard guard(lock_);
    return next_ticket_ - now_serving_;
}

GatewayQueue& gateway_queue() {
    static GatewayQueue queue;
    return queue;
}

GatewayTurn wait_gateway_turn() {
    return gateway_queue().wait_turn();
}

void release_gateway_turn(bool timed_out) {
    gateway_queue().release_turn(timed_out);
}

}  // namespace zorvane::tally
