// The sign-in subsystem's shared state, one per process, created at start and kept for the
// whole run. Any thread may use every member.
//
// - One browser sign-in runs at a time: it holds `login_lock` for its whole duration
//   (taken without waiting) and stops when `login_cancel` is signalled. A cancel reaches
//   only the sign-in running at that moment; nothing is kept for a later one.
// - The stored session: `refresh_lock` is held by a refresh from its expiry test to its
//   save, so callers that find the session due at the same moment send one token request
//   between them; `file_lock` is held around each write or removal of the session file
//   together with the read that decides it. A refresh takes `file_lock` inside
//   `refresh_lock`, never the other way round.
// - `wall_clock_ms`, `request_timeout` and `sign_in_clock` are what tests replace: the
//   time that decides whether a session is due, the time limit of each request to the
//   platform, and the clock of the sign-in's 300 s wait for the browser.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

#include "src/platform/clock.h"
#include "src/util/clock_time.h"

namespace zorvane::auth {

// The cancel signal of the running sign-in.
class SignInCancel {
  public:
    // Called by the sign-in once it holds the login lock: a cancel from now on stops the
    // returned token.
    [[nodiscard]] std::stop_token begin() {
        std::lock_guard guard(lock_);
        running_.emplace();
        return running_->get_token();
    }
    // Called by the sign-in when it has ended.
    void end() {
        std::lock_guard guard(lock_);
        running_.reset();
    }
    // Stops the sign-in that is running now, if any.
    void cancel() {
        std::lock_guard guard(lock_);
        if (running_) {
            running_->request_stop();
        }
    }

  private:
    std::mutex lock_;
    std::optional<std::stop_source> running_;
};

struct AuthState {
    SignInCancel login_cancel;
    std::mutex login_lock;

    std::mutex refresh_lock;
    std::mutex file_lock;

    // Milliseconds since the Unix epoch.
    std::function<std::int64_t()> wall_clock_ms = [] { return util::wall_clock_ms(); };
    std::chrono::milliseconds request_timeout{30000};
    platform::Clock* sign_in_clock = &platform::steady_clock();
};

}  // namespace zorvane::auth
