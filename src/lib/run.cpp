/*
 * Runs the program as a desktop window or as a headless server. Both modes resolve the folders,
 * build one Shell on the stack, run setup_app on its context and then block until the window or
 * server ends. Page requests enter through the Shell's bridge, which hands application commands to
 * invoke_handler and carries their replies back. A restart request sets a flag and stops the
 * blocking call; the program is started again after that call has returned.
 */
#include "src/lib/run.h"

#include <csignal>
#include <iostream>
#include <memory>
#include <thread>

#include <pthread.h>

#include "src/applog/app_log.h"
#include "src/applog/window_event_log.h"
#include "src/lib/app_context.h"
#include "src/lib/invoke_dispatch.h"
#include "src/lib/setup_app.h"
#include "src/platform/desktop_opener.h"
#include "src/platform/dialog_plugin.h"
#include "src/platform/main_window.h"
#include "src/platform/opener_plugin.h"
#include "src/platform/path_grants.h"
#include "src/platform/process_control.h"
#include "src/platform/serve_bridge.h"
#include "src/platform/settings_store.h"
#include "src/platform/shell_bridge.h"
#include "src/platform/small_plugins.h"
#include "src/platform/sql_plugin.h"

namespace zorvane::lib {
namespace {

// Everything the page reaches besides the application's commands. Built once per run on
// the main thread before the window or the server starts; lives until the run ends.
struct Shell {
    // Members are built in declaration order, whatever the order here. `dialogs` may be null, as
    // in serve mode. The body stores pointers to members and lambdas holding `this`, so a Shell
    // must stay at one address.
    Shell(const platform::AppFolders& folders, std::unique_ptr<platform::Opener> opener,
          platform::NativeDialogs* dialogs, std::function<void()> request_restart)
        : settings(folders.data / std::string(platform::settings_file_name)),
          chats(folders.data / std::string(platform::chat_database_file)),
          context(applog::process_app_log(), std::move(opener)) {
        context.grants = &grants;
        context.events = &events;
        context.notify = [this](std::string_view title, std::string_view body) { notifier.notify(title, body); };
        // The opener was handed to the context above, so the plugin reaches it there and not
        // through the parameter.
        bridge.add_plugin(std::make_unique<platform::OpenerPlugin>(*context.opener));
        bridge.add_plugin(std::make_unique<platform::StorePlugin>(settings));
        bridge.add_plugin(std::make_unique<platform::NotificationPlugin>(notifier));
        bridge.add_plugin(std::make_unique<platform::DialogPlugin>(dialogs, grants));
        bridge.add_plugin(std::make_unique<platform::ProcessPlugin>(std::move(request_restart)));
        bridge.add_plugin(std::make_unique<platform::SqlPlugin>(chats));
        bridge.add_plugin(std::make_unique<platform::AppPlugin>());
        bridge.add_plugin(std::make_unique<platform::EventPlugin>(events));
        if (platform::EndToEndPlugin::enabled()) {
            bridge.add_plugin(std::make_unique<platform::EndToEndPlugin>(events));
        }
        bridge.set_app_handler([this](const std::string& name, const nlohmann::json& args,
                                      const platform::Responder& responder) {
            // The transport's responder is captured by copy, since a command may reply after this
            // handler has returned. Wrapping it in the one-shot Responder means a command that
            // drops it unanswered still sends a failure.
            invoke_handler(context,
                           Invocation{name, args, Responder([responder](CommandReply reply) {
                                          responder.reply(std::move(reply));
                                      })});
            return true;
        });
        // The chat database is opened and migrated at start, before the page first uses it.
        if (auto opened = chats.open(); !opened) {
            // Reported but not fatal: construction goes on and the run still starts.
            std::cerr << "the chat database could not be opened: " << opened.error() << '\n';
        }
    }

    // One object for the context, the dialog plugin and the main window, so they share the same
    // grants.
    platform::PathGrants grants;
    platform::EventHub events;
    platform::SettingsStore settings;
    platform::ChatDatabase chats;
    platform::DesktopNotifier notifier;
    // Declared after the objects its plugins are given, so it is destroyed before them.
    platform::ShellBridge bridge;
    // Last, so running commands end before the pieces they use go away.
    AppContext context;
};

// Prints the reason itself, so callers only have to return exit code 1 on nullopt.
std::optional<platform::AppFolders> folders_for(const RunOptions& options) {
    auto folders = platform::resolve_app_folders(options.data_folder);
    if (!folders) {
        std::cerr << folders.error() << '\n';
        return std::nullopt;
    }
    return *folders;
}

// The exit code tells whether the new start succeeded: 0 if it did, 1 if not.
int restart_and_exit() {
    if (auto started = platform::restart_program(); !started) {
        std::cerr << "restart failed: " << started.error() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

// Returns the window loop's exit code, unless a restart was asked for or the folders could not be
// resolved.
int run(const RunOptions& options) {
    const auto folders = folders_for(options);
    if (!folders) {
        return 1;
    }
    // Declared before the Shell, whose restart callback refers to it.
    bool restart = false;
    Shell shell(*folders, std::make_unique<platform::DesktopOpener>(), &platform::gtk_dialogs(),
                [&restart] {
                    restart = true;
                    // Makes run_main_window below return, which is where the flag is read.
                    platform::quit_main_window();
                });
    platform::MainWindowConfig config;
    config.profile_folder = folders->data / "webview";
    config.assets = platform::embedded_page_assets();
    config.bridge = &shell.bridge;
    config.events = &shell.events;
    config.grants = &shell.grants;
    // Borrowed: the context keeps ownership, and the Shell outlives the window loop.
    config.opener = shell.context.opener.get();
    shell.context.focus_main_window = platform::focus_main_window;
    // Handed over as a callback, not called here. It refers to locals of this function, which stay
    // valid while run_main_window blocks.
    config.setup = [&] { return setup_app(shell.context, {options.data_folder}); };
    config.on_window_event = [](const applog::WindowProbe& window,
                                const applog::WindowEvent& event) {
        applog::log_window_event(window, event);
    };
    const int code = platform::run_main_window(config);
    return restart ? restart_and_exit() : code;
}

// Returns 0 after a clean stop and 1 when the folders, set-up, binding or serving fail; a restart
// gives its own code.
int run_serve(const RunOptions& options, int port) {
    const auto folders = folders_for(options);
    if (!folders) {
        return 1;
    }
    // SIGINT and SIGTERM are taken by one thread of our own, so the server can stop cleanly
    // and free its port; every thread started from here on inherits the blocked mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // The server needs the Shell's bridge and the Shell needs this callback, so the pointer breaks
    // the circle. It stays null until the server is bound; a restart asked for earlier only sets
    // the flag.
    platform::ServeBridge* server_handle = nullptr;
    bool restart = false;
    Shell shell(*folders, platform::headless_mode_opener(), nullptr, [&] {
        restart = true;
        if (server_handle != nullptr) {
            server_handle->stop();
        }
    });
    // Done before binding, so no request arrives while the context is still incomplete.
    if (auto ready = setup_app(shell.context, {options.data_folder}); !ready) {
        std::cerr << "set-up failed: " << ready.error() << '\n';
        return 1;
    }
    platform::ServeBridge server(shell.bridge, shell.events, platform::embedded_page_assets());
    const auto bound = server.bind(port);
    if (!bound) {
        std::cerr << bound.error() << '\n';
        return 1;
    }
    server_handle = &server;
    // Started only after binding succeeded, so the early returns above leave no thread waiting in
    // sigwait.
    std::jthread signals([&server, stop_signals] {
        int received = 0;
        sigwait(&stop_signals, &received);
        // The wake-up SIGTERM sent below lands here as well, so stop may be called after run has
        // already returned.
        if (received == SIGINT || received == SIGTERM) {
            server.stop();
        }
    });
    // endl flushes, so a program reading this output through a pipe sees the address before run
    // blocks.
    std::cout << "Zorvane serves on " << server.page_address() << std::endl;
    const bool served = server.run();
    // The signal thread still waits; wake it so it can be joined.
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    // Checked after the server has stopped and its signal thread has ended; a restart takes
    // precedence over the serving result.
    if (restart) {
        return restart_and_exit();
    }
    return served ? 0 : 1;
}

}  // namespace zorvane::lib
