// What the TallyPrime connection commands work on: the gateway state, the documents store
// (whose day book a change of connection empties) and the page's events and notifications.
#pragma once

#include <functional>
#include <string_view>

#include "src/documents/documents_state.h"
#include "src/platform/event_hub.h"
#include "src/tally/tally_state.h"

namespace zorvane::tally {

// Shows a desktop notification; empty where there is no desktop (`zorvane call`).
using Notifier = std::function<void(std::string_view title, std::string_view body)>;

struct TallyParts {
    TallyState& tally;
    documents::DocumentsState* documents;  // null before set-up opened the database
    platform::EventHub* events;            // null where no page listens (`zorvane call`)
    const Notifier& notify;
};

}  // namespace zorvane::tally
