/*
 * Counts waiters and handed-out wake-ups under one mutex, so that a notification without a free
 * waiter becomes the permit.
 */
#include "src/platform/notify.h"

namespace zorvane::platform {

void Notify::notify_one() {
    {
        std::lock_guard lock(mutex_);
        // With two waiters and two wake-ups not yet taken, a third call stores the permit.
        if (waiting_ > wakeups_) {
            ++wakeups_;
        } else {
            permit_ = true;
            return;
        }
    }
    // Any waiter may take the wake-up; exactly one will, because each consumes one.
    wake_.notify_all();
}

bool Notify::wait_for(std::chrono::milliseconds timeout) {
    return wait_for(timeout, std::stop_token{});
}

bool Notify::wait_for(std::chrono::milliseconds timeout, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (permit_) {
        permit_ = false;
        return true;
    }
    ++waiting_;
    // The predicate decides even after a time-out or stop, so a last-moment wake-up is still
    // consumed.
    const bool woken = wake_.wait_for(lock, stop, timeout, [this] { return wakeups_ > 0; });
    --waiting_;
    if (woken) {
        --wakeups_;
    }
    return woken;
}

}  // namespace zorvane::platform
