// What the task commands work on: the documents store that keeps the tasks, and the hub
// their changes are announced on.
#pragma once

#include "src/documents/documents_state.h"
#include "src/platform/event_hub.h"

namespace zorvane::tasks {

struct TasksParts {
    documents::DocumentsState* documents;  // null before set-up opened the database
    platform::EventHub* events;            // null where no page listens (`zorvane call`)
};

}  // namespace zorvane::tasks
