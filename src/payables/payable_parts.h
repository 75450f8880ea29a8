// What recording a payable works on: the gateway state, the documents store whose day book
// a recording empties, and the application log the recording writes to.
#pragma once

#include "src/applog/app_log.h"
#include "src/documents/documents_state.h"
#include "src/tally/tally_state.h"

namespace zorvane::payables {

struct PayableParts {
    tally::TallyState& tally;
    documents::DocumentsState* documents;  // null before set-up opened the database
    applog::AppLog& log;
};

}  // namespace zorvane::payables
