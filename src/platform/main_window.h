// The desktop window "main": GTK 3 with a WebKitGTK web view that shows the embedded page
// from our own secure scheme "zorvane://localhost/". The page's commands arrive through a
// script-message handler with reply; events go into the page in emit order. GTK and
// WebKit are touched only on the GTK main thread: answers and events produced on other
// threads are queued and run by the main loop, in the order they were queued.
//
// Safety: the view's frames show only our own page: a navigation to anything else, our
// file route included (a stored document is e-mailed content, never a page of ours), is
// refused, and so is any answer to a navigation that is not our page; the Download link of
// the file route alone becomes a download. https and mailto links the user follows go to
// the desktop's browser or mail program. A drop of addresses (not files) onto the view is
// refused. A command is accepted only while the view shows our scheme. Files dropped on
// the window are recorded as the user's grants before the page hears of them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/applog/window_event_log.h"
#include "src/platform/asset_table.h"
#include "src/platform/dialog_plugin.h"
#include "src/platform/event_hub.h"
#include "src/platform/opener.h"
#include "src/platform/path_grants.h"
#include "src/platform/shell_bridge.h"

namespace zorvane::platform {

inline constexpr const char* page_scheme = "zorvane";
inline constexpr const char* page_start_address = "zorvane://localhost/index.html";
// The event that carries the paths of files dropped on the window: {"paths": [...]}.
inline constexpr const char* drag_drop_event = "drag-drop";

struct MainWindowConfig {
    // Web storage, cookies and caches live below this folder, so they survive restarts.
    std::filesystem::path profile_folder;
    std::span<const Asset> assets;
    // Sent with every answer of our scheme.
    std::string content_security_policy;
    // Origins outside our scheme the page may call without CORS checks ("https://host"):
    // the platform's API origin.
    std::vector<std::string> cors_allowed_origins;
    // The window's icon: RGBA pixels, rows from the top; none when empty.
    std::span<const std::uint8_t> icon_rgba;
    int icon_size = 0;
    const ShellBridge* bridge = nullptr;
    EventHub* events = nullptr;
    PathGrants* grants = nullptr;
    Opener* opener = nullptr;
    // Runs once on the main thread right after the window exists and before any command
    // of the page is handled; an error ends the program.
    std::function<std::expected<void, std::string>()> setup;
    std::function<void(const applog::WindowProbe&, const applog::WindowEvent&)> on_window_event;
    // Told of every navigation, answer and drop refused: what it was ("navigation",
    // "answer", "drop") and its address (at most 200 bytes of it).
    std::function<void(std::string_view what, std::string_view address)> on_refused;
};

// Creates the window and runs the main loop until the window closes or
// quit_main_window() is called. The result is the process's exit code.
[[nodiscard]] int run_main_window(const MainWindowConfig& config);

// Ends the main loop; any thread.
void quit_main_window();

// Shows why the program cannot start (another window holds the data folder) in a message
// box and returns when the person has read it; nothing without a display.
void show_start_failure(const std::string& reason);

// Asks the window "main" to leave the minimised state, to show itself and to take the
// input focus, in that order, on the main thread; nothing when there is no window. Any
// thread.
void focus_main_window();

// The window's size as last configured (the size it opens at before that); any thread.
[[nodiscard]] std::pair<int, int> main_window_inner_size();

// The native dialogs of the window, shown on the main thread over the window "main".
[[nodiscard]] NativeDialogs& gtk_dialogs();

}  // namespace zorvane::platform
