// The one gate every TallyPrime call of the process passes. TallyPrime handles one request
// at a time and falls over when pressed, so the queue guarantees:
//   1. at most one call is in flight;
//   2. calls are served strictly in the order they asked (tickets);
//   3. a call starts no earlier than 250 ms after the previous call ended, and none starts
//      during the 30 s after a call that timed out.
//
// One lock guards the bookkeeping and is held only for it, never while sleeping or while a
// call runs. Waiters are threads of the blocking pool; any number may wait. The clock is
// injected so tests can move time instead of sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "src/platform/clock.h"

namespace zorvane::tally {

inline constexpr std::chrono::milliseconds gateway_spacing{250};
inline constexpr std::chrono::seconds timeout_cooldown{30};

struct GatewayTurn {
    // Tickets in front of this one when it was taken (the running call counts as one).
    std::uint64_t ahead = 0;
    // Set by the holder before releasing when its call timed out.
    bool timed_out = false;
    // The part of a running cooldown still left when this turn came up.
    platform::Clock::duration cooldown_waited{};
};

class GatewayQueue {
  public:
    explicit GatewayQueue(platform::Clock& clock = platform::steady_clock()) : clock_(clock) {}
    GatewayQueue(const GatewayQueue&) = delete;
    GatewayQueue& operator=(const GatewayQueue&) = delete;

    // Blocks until the caller may send its call: its ticket is served and the spacing and
    // any cooldown have passed.
    [[nodiscard]] GatewayTurn wait_turn();

    // Ends the current turn; exactly once per turn, on every path.
    void release_turn(bool timed_out);

    // Tickets taken and not yet released (the holder included).
    [[nodiscard]] std::uint64_t tickets_outstanding() const;

  private:
    platform::Clock& clock_;
    mutable std::mutex lock_;
    std::condition_variable turn_changed_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t now_serving_ = 0;
    std::optional<platform::Clock::time_point> last_finished_;
    std::optional<platform::Clock::time_point> cooldown_until_;
};

// The process's queue.
[[nodiscard]] GatewayQueue& gateway_queue();
[[nodiscard]] GatewayTurn wait_gateway_turn();
void release_gateway_turn(bool timed_out);

// Holds a turn and releases it when it goes out of scope, so an early return or an
// exception still lets the next caller through. The holder marks a time-out with
// `mark_timed_out` before the scope ends.
class GatewayTurnHold {
  public:
    explicit GatewayTurnHold(GatewayQueue& queue) : queue_(queue), turn_(queue.wait_turn()) {}
    GatewayTurnHold(const GatewayTurnHold&) = delete;
    GatewayTurnHold& operator=(const GatewayTurnHold&) = delete;
    ~GatewayTurnHold() { release(); }

    [[nodiscard]] const GatewayTurn& turn() const { return turn_; }
    void mark_timed_out() { turn_.timed_out = true; }
    // Releases now (before logging, say); later calls do nothing.
    void release() {
        if (!released_) {
            released_ = true;
            queue_.release_turn(turn_.timed_out);
        }
    }

  private:
    GatewayQueue& queue_;
    GatewayTurn turn_;
    bool released_ = false;
};

}  // namespace zorvane::tally
