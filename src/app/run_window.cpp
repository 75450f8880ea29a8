// The desktop window: the shell around the same set-up, behind the web view's bridge. Only
// the window program links this (and with it GTK and WebKitGTK).
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "src/applog/app_log.h"
#include "src/applog/window_event_log.h"
#include "src/app/app_shell.h"
#include "src/app/run.h"
#include "src/app/setup_app.h"
#include "src/platform/asset_table.h"
#include "src/platform/desktop_opener.h"
#include "src/platform/main_window.h"
#include "src/platform/stop_signals.h"
#include "src/processing/pdf_helper_jobs.h"

namespace zorvane::app {

int run(const RunOptions& options) {
    auto started =
        start_run(options, platform::embedded_page_assets(), platform::show_start_failure);
    if (!started) {
        return started.error();
    }
    const auto& origins = started->configured.origins;
    const auto& application = started->configured.application;
    const auto& folders = started->folders;
    // SIGINT and SIGTERM end the main loop as closing the window does, so the program
    // unwinds and exits 0; a signal before the loop runs quits it as soon as it starts.
    // The watcher outlives the shell, so a signal while commands finish changes nothing.
    auto watcher = platform::StopSignalWatcher::start([](int) { platform::quit_main_window(); });
    if (!watcher) {
        std::cerr << watcher.error() << '\n';
        return 1;
    }
    bool restart = false;
    // The shell is gone (its databases closed) before a restart starts the next program.
    const int code = [&] {
        AppShell shell(
            folders, application, origins, std::make_unique<platform::DesktopOpener>(),
            &platform::gtk_dialogs(),
            [&restart] {
                restart = true;
                platform::quit_main_window();
            },
            platform::main_window_inner_size);
        platform::MainWindowConfig config;
        config.profile_folder = folders.data / "webview";
        config.assets = application.assets;
        config.content_security_policy =
            application.configuration.security.content_security_policy;
        config.cors_allowed_origins = {origins.api_origin};
        config.icon_rgba = application.default_window_icon.rgba;
        config.icon_size = application.default_window_icon.width;
        config.bridge = &shell.bridge;
        config.events = &shell.events;
        config.grants = &shell.grants;
        config.opener = shell.context.opener.get();
        shell.context.focus_main_window = platform::focus_main_window;
        config.setup = [&] { return setup_app(shell.context, {options.data_folder, true}); };
        config.on_refused = [](std::string_view what, std::string_view address) {
            applog::append_log_line(applog::app_log_file, "warn", "window",
                                    "refused a " + std::string(what) + " away from the application",
                                    nlohmann::json{{"address", std::string(address)}});
        };
        config.on_window_event = [](const applog::WindowProbe& window,
                                    const applog::WindowEvent& event) {
            applog::log_window_event(window, event);
        };
        const int ended = platform::run_main_window(config);
        // The window is gone (closed, or a signal): PDF helpers still running end now
        // rather than keep the program alive until their time limit.
        processing::program_pdf_helper_jobs().stop();
        return ended;
    }();
    if (!restart) {
        return code;
    }
    started->lock.release();
    return restart_and_exit();
}

}  // namespace zorvane::app
