// The sign-in state: one browser sign-in runs at a time (it holds `login_lock` for its
// whole duration) and waits on `login_cancel`, which the cancel command signals. Created
// signed out at start; lives for the whole run. Any thread may use both members.
#pragma once

#include <mutex>

#include "src/platform/notify.h"

namespace zorvane::auth {

struct AuthState {
    platform::Notify login_cancel;
    std::mutex login_lock;
};

}  // namespace zorvane::auth
