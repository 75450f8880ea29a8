// The sign-in subsystem's shared state, one per process, created at start and kept for the
// whole run. Any thread may use every member.
//
// - One browser sign-in runs at a time: it holds `login_lock` for its whole duration and
//   waits on `login_cancel`, which the cancel command signals.
// - The stored session: `refresh_lock` is held by a refresh from its expiry test to its
//   save, so callers that find the session due at the same moment send one token request
//   between them; `file_lock` is held around each write or removal of the session file
//   together with the read that decides it. A refresh takes `file_lock` inside
//   `refresh_lock`, never the other way round.
// - `wall_clock_ms` and `request_timeout` are what tests replace: the time that decides
//   whether a session is due, and the time limit of each request to the platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "src/platform/notify.h"
#include "src/util/clock_time.h"

namespace zorvane::auth {

struct AuthState {
    platform::Notify login_cancel;
    std::mutex login_lock;

    std::mutex refresh_lock;
    std::mutex file_lock;

    // Milliseconds since the Unix epoch.
    std::function<std::int64_t()> wall_clock_ms = [] { return util::wall_clock_ms(); };
    std::chrono::milliseconds request_timeout{30000};
};

}  // namespace zorvane::auth
