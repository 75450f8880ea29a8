// A wake-up signal that keeps at most one pending wake-up. `notify_one` wakes one thread
// that is waiting; when nobody waits it stores a single permit instead (several calls
// still store one), and the next wait consumes it and returns at once. A background loop
// waits on it with a time-out, so a notification sent while the loop is busy is not lost
// and ten notifications sent meanwhile cause one extra pass, not ten.
//
// Owns only its mutex and condition variable. Every member may be called from any thread
// at any time; the object must outlive every thread that waits on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

namespace zorvane::platform {

class Notify {
public:
    Notify() = default;
    Notify(const Notify&) = delete;
    Notify& operator=(const Notify&) = delete;

    // Wakes one waiting thread, or stores the permit when no thread is waiting.
    void notify_one();

    // Waits until notified or until `timeout` has passed. True when woken by a
    // notification (or by a stored permit, which is consumed), false on time-out.
    [[nodiscard]] bool wait_for(std::chrono::milliseconds timeout);

    // As above, and also returns false as soon as `stop` is requested.
    [[nodiscard]] bool wait_for(std::chrono::milliseconds timeout, std::stop_token stop);

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    bool permit_ = false;
    // Threads inside a wait, and wake-ups handed to them that none has taken yet.
    std::size_t waiting_ = 0;
    std::size_t wakeups_ = 0;
};

}  // namespace zorvane::platform
