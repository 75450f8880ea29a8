/*
 * Wraps the company in a JSON object and hands it to the hub, discarding the result.
 */
#include "src/tasks/tasks_changed_event.h"

#include <string>

namespace zorvane::tasks {

void emit_tasks_changed(platform::EventHub* events, std::string_view company) {
    if (events == nullptr) {
        return;
    }
    (void)events->emit(tasks_changed_event, nlohmann::json{{"company", std::string(company)}});
}

}  // namespace zorvane::tasks
