// Where the self-update looks and what it trusts: the release endpoint and the release
// key (built in; tests point them at a double with ZORVANE_UPDATE_ENDPOINT and
// ZORVANE_UPDATE_PUBKEY), and the release manifest the endpoint answers. Pure values and
// functions, any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvane::platform {

inline constexpr const char* update_endpoint_variable = "ZORVANE_UPDATE_ENDPOINT";
inline constexpr const char* update_pubkey_variable = "ZORVANE_UPDATE_PUBKEY";

// The manifest's entry for this machine.
inline constexpr std::string_view update_platform_name = "linux-x86_64";

struct UpdaterSettings {
    std::string endpoint;
    // The Base64 of the release key's public-key file (152 characters); empty when the
    // build has no release key, and then no update is offered.
    std::string pubkey;
};

// The release endpoint and the key the build was given (ZORVANE_RELEASE_PUBKEY_FILE).
[[nodiscard]] UpdaterSettings built_in_updater_settings();

// The updater's entry of the plug-in settings: {"endpoints": [E], "pubkey": K,
// "windows": {"installMode": "passive"}}.
[[nodiscard]] nlohmann::json updater_plugin_settings(const UpdaterSettings& settings);

// An address the updater may fetch: https, or http on a loopback host; with a path; no user
// part, no fragment, no spaces or control characters.
[[nodiscard]] std::expected<void, std::string> check_update_url(std::string_view url);

// Whether a checked address names a loopback host.
[[nodiscard]] bool is_loopback_update_url(std::string_view url);

// The built-in settings, or the overrides of the environment (null when unset): the
// endpoint checked by check_update_url, the key honoured only with a loopback endpoint
// and only when it reads as a minisign public key. A bad override is an error that names
// its variable; it stops the start.
[[nodiscard]] std::expected<UpdaterSettings, std::string> updater_settings_from(
    const char* endpoint_override, const char* pubkey_override);

struct UpdateRelease {
    std::string version;
    std::string notes;
    std::string pub_date;
    // This machine's package and the Base64 of its whole .minisig file.
    std::string url;
    std::string signature;
    // The manifest as it came.
    nlohmann::json raw;
};

// Reads a manifest {"version", "notes", "pub_date", "platforms": {"linux-x86_64": {"url",
// "signature"}}}; the version must be a semantic version and the url pass check_update_url.
[[nodiscard]] std::expected<UpdateRelease, std::string> read_update_manifest(std::string_view text);

}  // namespace zorvane::platform
