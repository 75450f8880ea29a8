/*
 * Turns window events into log lines, asking the window for its state at the moment of the event.
 * Resizes are compared with a remembered flag so that only changes are written, while each focus
 * event is written without touching that flag.
 */
#include "src/applog/window_event_log.h"

namespace zorvane::applog {

void WindowEventLog::log_window_event(const WindowProbe& window, const WindowEvent& event) {
    switch (event.kind) {
        case WindowEventKind::resized: {
            const bool minimized = window.is_minimized().value_or(false);
            // The exchange stores the new state and yields the old one in one step, so two threads
            // cannot both log the same change. Resizes seen as minimised, minimised, normal write
            // "minimized", nothing, "restored".
            if (minimized_.exchange(minimized) != minimized) {
                log_.append(sync_log_file, "info", "window", minimized ? "minimized" : "restored");
            }
            return;
        }
        case WindowEventKind::focus_changed: {
            const nlohmann::json data{{"minimized", window.is_minimized().value_or(false)},
                                      {"visible", window.is_visible().value_or(true)}};
            log_.append(sync_log_file, "info", "window", event.focused ? "focused" : "lost focus",
                        data);
            return;
        }
        default:
            return;
    }
}

void log_window_event(const WindowProbe& window, const WindowEvent& event) {
    // Built once, on the first call, so all callers share one minimised flag.
    static WindowEventLog process_log(process_app_log());
    process_log.log_window_event(window, event);
}

}  // namespace zorvane::applog
