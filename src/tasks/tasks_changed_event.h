// The event that tells the page a task changed, so it reloads its task lists, its count of
// open tasks and an open task. It names only the company (the empty text for tasks that
// belong to none), never the task.
#pragma once

#include <string_view>

#include "src/platform/event_hub.h"

namespace zorvane::tasks {

inline constexpr std::string_view tasks_changed_event = "tasks-changed";

// Emits {"company": company} as "tasks-changed". Without a page to tell (`events` null, as
// for `zorvane call`) nothing happens; a failure to emit is dropped.
void emit_tasks_changed(platform::EventHub* events, std::string_view company);

}  // namespace zorvane::tasks
