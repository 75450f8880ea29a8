/*
 * Provides a real clock on the system's steady time and a manual one, guarded by a lock, whose
 * sleep returns at once after moving its time forward.
 */
#include "src/platform/clock.h"

#include <thread>

namespace zorvane::platform {

Clock::time_point SteadyClock::now() const {
    return std::chrono::steady_clock::now();
}

void SteadyClock::sleep_for(duration span) {
    std::this_thread::sleep_for(span);
}

Clock& steady_clock() {
    static SteadyClock clock;
    return clock;
}

Clock::time_point ManualClock::now() const {
    std::lock_guard guard(lock_);
    return now_;
}

void ManualClock::sleep_for(duration span) {
    advance(span);
}

void ManualClock::advance(duration span) {
    std::lock_guard guard(lock_);
    // Zero or negative spans are ignored, so time never runs backwards.
    if (span > duration::zero()) {
        now_ += span;
    }
}

}  // namespace zorvane::platform
