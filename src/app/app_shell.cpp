/*
 * Takes a run from its options to a working shell. start_run builds the configuration, names the
 * folders and locks the data folder, and hands all three on together; the AppShell constructor
 * then connects the plug-ins, the permission check and the command handler to one bridge. The
 * plug-ins and the command context share the shell's own grants, events and settings, so what one
 * side changes the other sees. A restart starts the program anew and gives the exit code for the
 * ending run.
 */
#include "src/app/app_shell.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "src/applog/app_log.h"
#include "src/app/document_file_route.h"
#include "src/app/invoke_dispatch.h"
#include "src/platform/opener_plugin.h"
#include "src/platform/process_control.h"
#include "src/platform/update_install.h"
#include "src/platform/update_release.h"
#include "src/tally/tally_settings_commands.h"

namespace zorvane::app {
namespace {

// The updater's settings as the configuration record carries them, for the running copy.
platform::UpdaterOptions updater_options(const AppConfiguration& configuration) {
    // Reads the record rather than the environment, so the entry configure_run stored is what
    // counts. at() throws on a missing key, and only the first endpoint is used.
    platform::UpdaterOptions options;
    const auto& settings = configuration.plugin_settings.at("updater");
    options.settings.endpoint = settings.at("endpoints").at(0).get<std::string>();
    options.settings.pubkey = settings.at("pubkey").get<std::string>();
    options.running_version = configuration.version;
    options.installed = platform::running_installed_copy();
    return options;
}

}  // namespace

// Members are initialised in the order the header declares them, not the order written here. The
// permissions are copied, so a grant added below stays within this shell and leaves the
// application context as it was.
AppShell::AppShell(const platform::AppFolders& folders, const ApplicationContext& application,
                   const platform::PlatformOrigins& origins,
                   std::unique_ptr<platform::Opener> opener, platform::NativeDialogs* dialogs,
                   std::function<void()> request_restart,
                   std::function<std::pair<int, int>()> inner_size)
    : permissions(application.permissions),
      settings(folders.data / std::string(platform::settings_file_name)),
      chats(folders.data / std::string(platform::chat_database_file)),
      context(applog::process_app_log(), std::move(opener)) {
    // The context keeps plain pointers into this shell, and the callbacks below capture `this`.
    // That holds because the shell can be neither copied nor moved.
    context.grants = &grants;
    context.events = &events;
    context.notify = [this](std::string_view title, std::string_view body) {
        notifier.notify(title, body);
    };
    context.read_page_setting = [this](const std::string& key) { return settings.get(key); };
    bridge.add_plugin(std::make_unique<platform::OpenerPlugin>(*context.opener));
    bridge.add_plugin(std::make_unique<platform::StorePlugin>(settings));
    bridge.add_plugin(std::make_unique<platform::NotificationPlugin>(notifier));
    // Gets the same grants object the context points to, so a file chosen in a dialog can be
    // accepted by a path-taking command.
    bridge.add_plugin(std::make_unique<platform::DialogPlugin>(dialogs, grants));
    bridge.add_plugin(std::make_unique<platform::ProcessPlugin>(std::move(request_restart)));
    bridge.add_plugin(std::make_unique<platform::SqlPlugin>(chats));
    bridge.add_plugin(std::make_unique<platform::AppPlugin>(origins));
    bridge.add_plugin(std::make_unique<platform::WindowPlugin>(
        application.configuration.window.title, std::move(inner_size)));
    bridge.add_plugin(std::make_unique<platform::EventPlugin>(events));
    // The updater and the resources plug-in share `releases`, so a handle made by one can be
    // closed by the other.
    bridge.add_plugin(std::make_unique<platform::UpdaterPlugin>(
        updater_options(application.configuration), events, releases));
    bridge.add_plugin(std::make_unique<platform::ResourcesPlugin>(releases));
    if (platform::EndToEndPlugin::enabled()) {
        bridge.add_plugin(std::make_unique<platform::EndToEndPlugin>(events));
        // Without this grant the permission check would have no entry from here for the progress
        // command. The index creates the list if it is absent, and push_back keeps grants already
        // in it.
        permissions.allowed["plugin:e2e|progress"].push_back(CommandGrant{});
    }
    // Every page of ours is local: the window shows only our scheme, serve only our files.
    bridge.set_plugin_call_check([this](std::string_view key, std::string_view window) {
        // Looks at the table on each call, so grants added after start-up would count too.
        return check_plugin_call(permissions, key, window, true);
    });
    bridge.set_app_handler([this](const std::string& name, const nlohmann::json& args,
                                  const platform::Responder& responder) {
        // The command's outcome travels through the responder; the true returned below says
        // nothing about its success.
        invoke_handler(context, Invocation{name, args, responder});
        return true;
    });
    // A document's bytes and drawn pages for the page, on its own origin.
    bridge.set_file_route(document_file_route(context));
    // What any command finds out about TallyPrime moves the status the page shows.
    tally::follow_tally_reachability(
        {context.tally, context.documents.get(), context.events, context.notify},
        tally::process_reachability());
    // The chat database is opened and migrated at start, before the page first uses it.
    if (auto opened = chats.open(); !opened) {
        std::cerr << "the chat database could not be opened: " << opened.error() << '\n';
    }
}

// The process-wide follower was given pointers into this shell. The destructor's body runs before
// any member is destroyed, so clearing it here stops it from reaching them afterwards.
AppShell::~AppShell() { tally::process_reachability().clear(); }

std::expected<Configured, std::string> configure_run(std::span<const platform::Asset> assets) {
    // getenv answers null for an unset variable, and that null is passed on as it is.
    auto origins = platform::platform_origins_from(std::getenv(platform::platform_origin_variable));
    if (!origins) {
        return std::unexpected(origins.error());
    }
    auto updates = platform::updater_settings_from(std::getenv(platform::update_endpoint_variable),
                                                   std::getenv(platform::update_pubkey_variable));
    if (!updates) {
        return std::unexpected(updates.error());
    }
    auto application =
        build_context_on_configuration_thread(*origins, assets);
    if (!application) {
        return std::unexpected(application.error());
    }
    // Must come after the build, which fills in the built-in settings, and before the shell reads
    // them for its updater plug-in.
    application->configuration.plugin_settings["updater"] = platform::updater_plugin_settings(*updates);
    return Configured{std::move(*origins), std::move(*application)};
}

std::optional<platform::AppFolders> folders_for(const RunOptions& options) {
    auto folders = platform::resolve_app_folders(options.data_folder);
    if (!folders) {
        std::cerr << folders.error() << '\n';
        return std::nullopt;
    }
    return *folders;
}

std::expected<RunStart, int> start_run(
    const RunOptions& options, std::span<const platform::Asset> assets,
    const std::function<void(const std::string&)>& show_refusal) {
    // The configuration comes first, so a bad one gives 101 before any folder is looked up or
    // locked.
    auto configured = configure_run(assets);
    if (!configured) {
        std::cerr << configured.error() << '\n';
        return std::unexpected(configuration_failed_exit_code);
    }
    auto folders = folders_for(options);
    if (!folders) {
        return std::unexpected(1);
    }
    // Taken before a shell exists, so the settings and chat files are not opened while another run
    // holds the folder.
    auto lock = platform::DataFolderLock::acquire(folders->data);
    if (!lock) {
        std::cerr << lock.error() << '\n';
        // An empty std::function tests false; calling it would throw.
        if (show_refusal) {
            show_refusal(lock.error());
        }
        return std::unexpected(1);
    }
    // The lock moves into the result, so the folder stays held for as long as the caller keeps it.
    return RunStart{std::move(*configured), std::move(*folders), std::move(*lock)};
}

int restart_and_exit() {
    std::error_code error;
    // With an error code given, a failed read is reported in `error` instead of thrown.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, the link itself serves as the path, since the kernel resolves it
    // to the running program.
    const auto program = error ? std::filesystem::path("/proc/self/exe") : platform::restart_program_path(self);
    if (auto started = platform::restart_program(program); !started) {
        std::cerr << "restart failed: " << started.error() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace zorvane::app
