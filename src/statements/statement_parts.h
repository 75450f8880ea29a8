// What the statement and expense commands work on: the gateway state, the documents store
// and the data folder its files live in, the log, and the paths the user chose (from the
// page).
#pragma once

#include "src/applog/app_log.h"
#include "src/documents/documents_state.h"
#include "src/platform/app_folders.h"
#include "src/platform/path_grants.h"
#include "src/tally/tally_state.h"

namespace zorvane::statements {

struct StatementParts {
    tally::TallyState& tally;
    documents::DocumentsState* documents;  // null before set-up opened the database
    const platform::AppFolders* folders;   // null before set-up resolved them
    applog::AppLog& log;
    // The paths the user chose in this run; null for `zorvane call`, the user's own hand.
    const platform::PathGrants* grants;
};

}  // namespace zorvane::statements
