// What the sign-in commands work on: the sign-in state, the data folder that keeps the
// session, the desktop opener and window for the browser sign-in, and the documents store
// whose queue a sign-in wakes.
#pragma once

#include <functional>

#include "src/auth/auth_state.h"
#include "src/documents/documents_state.h"
#include "src/platform/app_folders.h"
#include "src/platform/opener.h"

namespace zorvane::auth {

struct AuthParts {
    AuthState& auth;
    documents::DocumentsState* documents;  // null before set-up opened the database
    const platform::AppFolders* folders;   // null before set-up resolved them
    platform::Opener* opener;
    // Brings the window to the front; empty without a window.
    const std::function<void()>& focus_main_window;
};

}  // namespace zorvane::auth
