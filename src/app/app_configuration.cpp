/*
 * Assembles the fixed configuration record, then joins it with the icon, the command permissions
 * and the page's assets into one context. Each step hands its failure on as a text, and the first
 * one ends the build. The whole build can run on a thread of its own with a larger stack; the
 * caller waits for it, so the job record they share needs no lock.
 */
#include "src/app/app_configuration.h"

#include <pthread.h>

#include <exception>

#include "src/platform/update_release.h"
#include "src/util/app_version.h"

namespace zorvane::app {
namespace {

// 8,388,608 bytes. The error texts below spell out 8MiB, so change them along with it.
constexpr std::size_t configuration_stack_size = 8 * 1024 * 1024;

// The development address must be an http(s) address with a host.
std::expected<void, std::string> check_development_url(std::string_view url) {
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (url.starts_with(scheme) && url.size() > scheme.size() && url[scheme.size()] != '/') {
            return {};
        }
    }
    return std::unexpected("invalid development address \"" + std::string(url) + "\"");
}

// Carries the arguments in and the result out, since a pthread start function takes and returns
// only a void pointer. It borrows the origins and the assets.
struct ConfigurationJob {
    const platform::PlatformOrigins* origins;
    std::span<const platform::Asset> assets;
    // Starts as an error, so a job that never ran cannot pass for a built context.
    std::expected<ApplicationContext, std::string> result = std::unexpected(std::string());
};

void* run_configuration_job(void* data) {
    auto* job = static_cast<ConfigurationJob*>(data);
    // An exception leaving a thread's start function would end the whole program, so it is turned
    // into an error text here.
    try {
        job->result = build_application_context(*job->origins, job->assets);
    } catch (const std::exception& error) {
        job->result = std::unexpected("the configuration could not be built: " +
                                      std::string(error.what()));
    }
    return nullptr;
}

}  // namespace

std::expected<AppConfiguration, std::string> build_app_configuration(
    const platform::PlatformOrigins& origins) {
    AppConfiguration configuration;
    configuration.version = std::string(util::app_version());
    auto version = parse_semantic_version(configuration.version);
    if (!version) {
        return std::unexpected(version.error());
    }
    configuration.parsed_version = *version;
    configuration.identifier = std::string(util::app_identifier);
    // The literals join into one string: the first ends in a comma to continue the feature list,
    // and the later ones need their spaces to keep the switches apart.
    configuration.window.additional_browser_args =
        "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,IntensiveWakeUpThrottling,"
        "CalculateNativeWinOcclusion --disable-background-timer-throttling "
        "--disable-renderer-backgrounding --disable-backgrounding-occluded-windows";
    configuration.security.content_security_policy = platform::page_content_security_policy(origins);
    configuration.build.development_url = "http://localhost:1420/";
    if (auto checked = check_development_url(configuration.build.development_url); !checked) {
        return std::unexpected(checked.error());
    }
    configuration.icons = {"icons/32x32.png",   "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.png",    "icons/icon.icns",   "icons/icon.ico"};
    // nlohmann::json reads a braced list of name-value pairs as an object and the lone text in
    // braces as an array. The updater entry holds the built-in settings; configure_run replaces it
    // afterwards.
    configuration.plugin_settings = {
        {"sql", {{"preload", {"sqlite:chats.db"}}}},
        {"updater", platform::updater_plugin_settings(platform::built_in_updater_settings())}};
    configuration.package.version = *version;
    return configuration;
}

std::expected<ApplicationContext, std::string> build_application_context(
    const platform::PlatformOrigins& origins, std::span<const platform::Asset> assets) {
    auto configuration = build_app_configuration(origins);
    if (!configuration) {
        return std::unexpected(configuration.error());
    }
    auto permissions = build_command_permission_table();
    if (!permissions) {
        return std::unexpected(permissions.error());
    }
    // The assets stay a view, so the table behind them must outlive the context.
    return ApplicationContext{std::move(*configuration), default_window_icon(),
                              std::move(*permissions), assets};
}

std::expected<ApplicationContext, std::string> build_context_on_configuration_thread(
    const platform::PlatformOrigins& origins, std::span<const platform::Asset> assets) {
    ConfigurationJob job{&origins, assets};
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return std::unexpected(std::string("unable to create thread with 8MiB stack"));
    }
    pthread_t thread;
    // The thread is made only if the stack size was accepted. The attributes can be destroyed
    // either way, as a running thread no longer needs them.
    const bool created = pthread_attr_setstacksize(&attributes, configuration_stack_size) == 0 &&
                         pthread_create(&thread, &attributes, run_configuration_job, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) {
        return std::unexpected(std::string("unable to create thread with 8MiB stack"));
    }
    // The job lives on this function's stack, so returning before the thread ends would leave it
    // writing to dead memory. The join also makes its result visible here.
    pthread_join(thread, nullptr);
    return std::move(job.result);
}

}  // namespace zorvane::app
