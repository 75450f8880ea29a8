// What the document intake commands work on: the documents store and the data folder its
// files live in, the log, the paths the user chose (from the page), the desktop opener and
// the sign-in state.
#pragma once

#include "src/applog/app_log.h"
#include "src/auth/auth_state.h"
#include "src/documents/documents_state.h"
#include "src/platform/app_folders.h"
#include "src/platform/opener.h"
#include "src/platform/path_grants.h"

namespace zorvane::intake {

struct IntakeParts {
    documents::DocumentsState* documents;  // null before set-up opened the database
    const platform::AppFolders* folders;   // null before set-up resolved them
    applog::AppLog& log;
    // The paths the user chose in this run; null for `zorvane call`, the user's own hand.
    const platform::PathGrants* grants;
    platform::Opener* opener;
    auth::AuthState& auth;
};

}  // namespace zorvane::intake
