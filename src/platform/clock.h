// The clock every wait, spacing, time-out and cache age reads. Production code uses the
// steady clock; tests use a ManualClock, whose time moves only when the test (or a
// sleeping caller) moves it, so no test sleeps through a 30 s cool-down.
//
// Both clocks may be read and slept on from any thread.
#pragma once

#include <chrono>
#include <mutex>

namespace zorvane::platform {

class Clock {
  public:
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<std::chrono::steady_clock, duration>;

    virtual ~Clock() = default;
    [[nodiscard]] virtual time_point now() const = 0;
    // Blocks the calling thread for `span` of this clock's time.
    virtual void sleep_for(duration span) = 0;
};

// The steady clock of the machine.
class SteadyClock final : public Clock {
  public:
    [[nodiscard]] time_point now() const override;
    void sleep_for(duration span) override;
};

// The process's steady clock.
[[nodiscard]] Clock& steady_clock();

// A clock for tests: it starts at an arbitrary point and moves only through `advance` or
// `sleep_for`, which moves it by the slept span at once and returns without blocking.
class ManualClock final : public Clock {
  public:
    [[nodiscard]] time_point now() const override;
    void sleep_for(duration span) override;
    void advance(duration span);

  private:
    mutable std::mutex lock_;
    time_point now_{std::chrono::hours(1000)};
};

}  // namespace zorvane::platform
