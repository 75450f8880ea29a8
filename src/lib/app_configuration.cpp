/*
 * Builds the application's configuration and the context around it, passing the first failure up
 * as text. The threaded entry point runs build_application_context on a thread with a stack size
 * of its own and waits for it. That step has the configuration filled in first (parsed version,
 * fixed settings, a content security policy made from the given origins), then adds the command
 * permission table, the window icon and the page assets.
 */
#include "src/lib/app_configuration.h"

#include <pthread.h>

#include <charconv>
#include <exception>

#include "src/util/app_version.h"

namespace zorvane::lib {
namespace {

// Asked for explicitly, so the depth available does not depend on the calling thread. The failure
// messages below spell out 8MiB and must change along with it.
constexpr std::size_t configuration_stack_size = 8 * 1024 * 1024;

// Accepts ASCII letters, digits, '-' and '.', with no empty piece around a dot: "rc.1" passes,
// while "", ".1", "rc." and "a..b" fail.
bool is_identifier_text(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '.') {
            return false;
        }
    }
    return !text.starts_with('.') && !text.ends_with('.') && text.find("..") == std::string_view::npos;
}

// Reads one of the three numbers; `whole` is the full version text, used for the message alone.
// "0" passes, while "", "01", "1x" and a number beyond 64 bits fail.
std::expected<std::uint64_t, std::string> version_number(std::string_view text,
                                                         std::string_view whole) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character that is not a digit, so the end pointer must
    // be compared too.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        (text.size() > 1 && text.front() == '0')) {
        return std::unexpected("invalid version \"" + std::string(whole) + "\"");
    }
    return value;
}

// The development address must be an http(s) address with a host.
std::expected<void, std::string> check_development_url(std::string_view url) {
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (url.starts_with(scheme) && url.size() > scheme.size() && url[scheme.size()] != '/') {
            return {};
        }
    }
    return std::unexpected("invalid development address \"" + std::string(url) + "\"");
}

// Carries the inputs to the configuration thread and its result back. The inputs are borrowed, so
// the caller must keep them alive until the thread is joined.
struct ConfigurationJob {
    const platform::PlatformOrigins* origins;
    std::span<const platform::Asset> assets;
    // Holds a failure until the thread stores the real outcome.
    std::expected<ApplicationContext, std::string> result = std::unexpected(std::string());
};

// An exception leaving a thread's start function would end the program, so one derived from
// std::exception becomes a failure text instead.
void* run_configuration_job(void* data) {
    auto* job = static_cast<ConfigurationJob*>(data);
    try {
        job->result = build_application_context(*job->origins, job->assets);
    } catch (const std::exception& error) {
        job->result = std::unexpected("the configuration could not be built: " +
                                      std::string(error.what()));
    }
    return nullptr;
}

}  // namespace

// Cuts the text from its right end: "1.2.3-rc.1+b-5" gives build "b-5", then pre-release "rc.1",
// then 1, 2 and 3.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    std::string_view rest = text;
    // The build part is cut off first because it may itself contain '-', which would otherwise be
    // taken for the start of the pre-release.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = std::string(rest.substr(plus + 1));
        rest = rest.substr(0, plus);
        if (!is_identifier_text(version.build)) {
            return std::unexpected("invalid version \"" + std::string(text) + "\"");
        }
    }
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(rest.substr(dash + 1));
        rest = rest.substr(0, dash);
        if (!is_identifier_text(version.pre_release)) {
            return std::unexpected("invalid version \"" + std::string(text) + "\"");
        }
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t index = 0; index < 3; ++index) {
        const auto dot = rest.find('.');
        const bool last = index == 2;
        if (last != (dot == std::string_view::npos)) {
            return std::unexpected("invalid version \"" + std::string(text) + "\"");
        }
        auto number = version_number(last ? rest : rest.substr(0, dot), text);
        if (!number) {
            return std::unexpected(number.error());
        }
        *parts[index] = *number;
        rest = last ? std::string_view() : rest.substr(dot + 1);
    }
    return version;
}

std::expected<AppConfiguration, std::string> build_app_configuration(
    const platform::PlatformOrigins& origins) {
    AppConfiguration configuration;
    configuration.version = std::string(util::app_version());
    auto version = parse_semantic_version(configuration.version);
    if (!version) {
        return std::unexpected(version.error());
    }
    // Copied, not moved, because the package version below takes the same value.
    configuration.parsed_version = *version;
    configuration.identifier = std::string(util::app_identifier);
    // The literals join into one string: the feature list must stay free of spaces, and each
    // switch needs the space before it.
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
    configuration.plugin_settings = {{"sql", {{"preload", {"sqlite:chats.db"}}}}};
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
    // The configuration and the permission table are moved in, which is why both were checked for
    // failure first.
    return ApplicationContext{std::move(*configuration), default_window_icon(),
                              std::move(*permissions), assets};
}

std::expected<ApplicationContext, std::string> build_context_on_configuration_thread(
    const platform::PlatformOrigins& origins, std::span<const platform::Asset> assets) {
    // The job lives on this stack frame, so this function must not return before the thread has
    // ended.
    ConfigurationJob job{&origins, assets};
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return std::unexpected(std::string("unable to create thread with 8MiB stack"));
    }
    pthread_t thread;
    const bool created = pthread_attr_setstacksize(&attributes, configuration_stack_size) == 0 &&
                         pthread_create(&thread, &attributes, run_configuration_job, &job) == 0;
    // The attributes matter only while the thread is created; destroying them does not affect a
    // running thread.
    pthread_attr_destroy(&attributes);
    if (!created) {
        return std::unexpected(std::string("unable to create thread with 8MiB stack"));
    }
    // The wait also makes the thread's write to job.result visible here before it is moved out.
    pthread_join(thread, nullptr);
    return std::move(job.result);
}

}  // namespace zorvane::lib
