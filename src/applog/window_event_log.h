// Logging the main window's state changes to "books-sync.log": minimised and restored
// (from resize events, each change written once) and focus changes with the window's
// visibility. The window layer feeds every window event in; most write nothing.
#pragma once

#include <atomic>
#include <optional>

#include "src/applog/app_log.h"

namespace zorvane::applog {

enum class WindowEventKind {
    resized,
    focus_changed,
    moved,
    close_requested,
    destroyed,
    scale_changed,
    file_drop,
    theme_changed
};

struct WindowEvent {
    WindowEventKind kind;
    // For focus changes: whether the window gained the focus.
    bool focused = false;
};

// What the logger asks of the window; an empty answer means the window cannot tell.
class WindowProbe {
  public:
    virtual ~WindowProbe() = default;
    [[nodiscard]] virtual std::optional<bool> is_minimized() const = 0;
    [[nodiscard]] virtual std::optional<bool> is_visible() const = 0;
};

// Remembers whether the last resize saw the window minimised. Any thread may call it; the
// flag is exchanged atomically.
class WindowEventLog {
  public:
    explicit WindowEventLog(AppLog& log) : log_(log) {}
    void log_window_event(const WindowProbe& window, const WindowEvent& event);

  private:
    AppLog& log_;
    std::atomic<bool> minimized_{false};
};

// The process's window-event logger, writing to the process's log.
void log_window_event(const WindowProbe& window, const WindowEvent& event);

}  // namespace zorvane::applog
