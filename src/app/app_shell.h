// What the window and `zorvane serve` build around the application: the shell's plug-ins in
// their fixed order, the chat database opened and migrated, the events, the grants, and the
// application's context with `invoke_handler` behind the page's bridge. `zorvane call`
// builds none of it.
//
// Built once per run on the main thread before the window or the server starts; lives until
// the run ends. The context is the last member, so running commands end before the pieces
// they use go away.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "src/app/app_configuration.h"
#include "src/app/app_context.h"
#include "src/app/command_permissions.h"
#include "src/app/run.h"
#include "src/platform/app_folders.h"
#include "src/platform/data_folder_lock.h"
#include "src/platform/dialog_plugin.h"
#include "src/platform/event_hub.h"
#include "src/platform/opener.h"
#include "src/platform/path_grants.h"
#include "src/platform/platform_origins.h"
#include "src/platform/settings_store.h"
#include "src/platform/shell_bridge.h"
#include "src/platform/small_plugins.h"
#include "src/platform/sql_plugin.h"
#include "src/platform/updater_plugin.h"

namespace zorvane::app {

struct AppShell {
    // `dialogs` is null where there is no window; `request_restart` ends the running mode
    // so that it restarts the program (restart_and_exit) once its loop has ended.
    // `inner_size` answers "plugin:window|inner_size".
    AppShell(const platform::AppFolders& folders, const ApplicationContext& application,
             const platform::PlatformOrigins& origins, std::unique_ptr<platform::Opener> opener,
             platform::NativeDialogs* dialogs, std::function<void()> request_restart,
             std::function<std::pair<int, int>()> inner_size);
    // Stops following TallyPrime's reachability before anything goes away.
    ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    // Consulted for every "plugin:" call of the page.
    CommandPermissionTable permissions;
    platform::PathGrants grants;
    platform::EventHub events;
    // The release handles of the updater, which the resources plug-in closes.
    platform::ReleaseHandles releases;
    platform::SettingsStore settings;
    platform::ChatDatabase chats;
    platform::DesktopNotifier notifier;
    platform::ShellBridge bridge;
    AppContext context;
};

// What the shell is built from, made on the configuration thread before the window or the
// server exists: the platform the page talks to (built in, or ZORVANE_PLATFORM_ORIGIN for
// tests and development; a bad value stops the start rather than sending the page
// elsewhere) and the application context. A failure ends the program with
// configuration_failed_exit_code (101).
struct Configured {
    platform::PlatformOrigins origins;
    ApplicationContext application;
};
// `assets` is the page the program embeds (the caller names it: the program links one).
[[nodiscard]] std::expected<Configured, std::string> configure_run(
    std::span<const platform::Asset> assets);

// The per-user folders of the run, or nothing after printing why they cannot be named.
[[nodiscard]] std::optional<platform::AppFolders> folders_for(const RunOptions& options);

// What both run modes hold before their shell exists: the configuration, the folders, and
// the data folder, held against a second program.
struct RunStart {
    Configured configured;
    platform::AppFolders folders;
    platform::DataFolderLock lock;
};
// Configures the run, names its folders and holds its data folder; on a failure prints why
// and answers the exit code (configuration_failed_exit_code for the configuration, else 1).
// A data folder held by another run is also told through `show_refusal` (the window's
// message box), when given.
[[nodiscard]] std::expected<RunStart, int> start_run(
    const RunOptions& options, std::span<const platform::Asset> assets,
    const std::function<void(const std::string&)>& show_refusal = {});

// Starts the program again with its command line; the exit code the ending run returns.
[[nodiscard]] int restart_and_exit();

}  // namespace zorvane::app
