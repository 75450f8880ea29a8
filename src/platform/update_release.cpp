/*
 * Settles which endpoint and key the self-update uses, and turns the manifest text into an
 * UpdateRelease. updater_settings_from starts from the built-in settings and lets each override
 * replace one of them after its check. An overriding endpoint and the package address inside a
 * manifest both go through check_update_url, so one rule governs what may be fetched. Failures
 * come back as sentences in the error, and nothing here keeps state between calls.
 */
#include "src/platform/update_release.h"

#include <algorithm>

#include "records/arguments.h"
#include "src/platform/minisign.h"
#include "src/platform/platform_origins.h"
#include "src/util/base64.h"
#include "release_pubkey.h"
#include "src/util/semantic_version.h"

namespace zorvane::platform {
namespace {

// "scheme://host[:port]" and the rest of the address.
std::pair<std::string_view, std::string_view> split_origin(std::string_view url) {
    // The views returned borrow from url. Without a scheme, or without a slash after the host, the
    // whole text counts as the origin and the path is empty, which check_update_url then refuses.
    // The + 3 steps over "://" so that its own slashes are not taken for the start of the path.
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        return {url, {}};
    }
    const auto path = url.find('/', scheme_end + 3);
    if (path == std::string_view::npos) {
        return {url, {}};
    }
    return {url.substr(0, path), url.substr(path)};
}

std::expected<std::string, std::string> text_member(const nlohmann::json& object, const char* key,
                                                    bool required) {
    // A member that is missing and one that is null are treated alike: an error when required,
    // otherwise an empty text. A member of another type is an error even when optional.
    if (!object.contains(key) || object.at(key).is_null()) {
        if (required) {
            return std::unexpected("the release manifest has no \"" + std::string(key) + "\"");
        }
        return std::string();
    }
    if (!object.at(key).is_string()) {
        return std::unexpected("the release manifest's \"" + std::string(key) + "\" is not a text");
    }
    return object.at(key).get<std::string>();
}

}  // namespace

UpdaterSettings built_in_updater_settings() {
    const std::string_view key_file = release_public_key_file;
    return {"https://quenhall.com/updates/latest.json",
            key_file.empty() ? std::string() : util::encode_base64(key_file)};
}

nlohmann::json updater_plugin_settings(const UpdaterSettings& settings) {
    // nlohmann::json reads a list of name-value pairs as an object and other lists as arrays, so
    // the doubled braces after "windows" matter: with one pair fewer the value would be the array
    // ["installMode", "passive"].
    return {{"endpoints", {settings.endpoint}},
            {"pubkey", settings.pubkey},
            {"windows", {{"installMode", "passive"}}}};
}

std::expected<void, std::string> check_update_url(std::string_view url) {
    const auto refuse = std::unexpected("the address \"" + std::string(url) +
                                        "\" must be https (or http on a loopback host) with a path");
    const auto [origin, path] = split_origin(url);
    // An '@' is looked for in the origin alone, so one in the path is allowed. The cast to
    // unsigned char keeps bytes from 0x80 up from turning negative, where char is signed, and
    // being refused as control characters.
    if (!path.starts_with('/') || origin.find('@') != std::string_view::npos ||
        path.find('#') != std::string_view::npos ||
        std::any_of(url.begin(), url.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) {
        return refuse;
    }
    if (!checked_platform_origin(origin)) {
        return refuse;
    }
    return {};
}

bool is_loopback_update_url(std::string_view url) {
    const auto origin = checked_platform_origin(split_origin(url).first);
    return origin && is_loopback_origin(*origin);
}

std::expected<UpdaterSettings, std::string> updater_settings_from(const char* endpoint_override,
                                                                  const char* pubkey_override) {
    auto settings = built_in_updater_settings();
    // The endpoint is settled first because the key's override is judged against the endpoint in
    // force, not the built-in one.
    if (endpoint_override != nullptr) {
        if (auto checked = check_update_url(endpoint_override); !checked) {
            return std::unexpected(std::string(update_endpoint_variable) + ": " + checked.error());
        }
        settings.endpoint = endpoint_override;
    }
    if (pubkey_override != nullptr) {
        if (!is_loopback_update_url(settings.endpoint)) {
            return std::unexpected(std::string(update_pubkey_variable) +
                                   " is honoured only with a loopback update endpoint");
        }
        if (auto key = read_minisign_public_key_base64(pubkey_override); !key) {
            return std::unexpected(std::string(update_pubkey_variable) + ": " + key.error());
        }
        settings.pubkey = pubkey_override;
    }
    return settings;
}

std::expected<UpdateRelease, std::string> read_update_manifest(std::string_view text) {
    // The manifest comes from the network: nested no deeper than any other JSON we read.
    auto parsed = records::parse_json_text_within_depth(text);
    if (!parsed && parsed.error() == records::JsonTextFault::too_deep) {
        return std::unexpected("the release manifest is nested deeper than " +
                               std::to_string(records::max_json_depth) + " levels");
    }
    // Any other parse failure becomes a JSON null here and is refused by the object test, so
    // broken text and a top-level array get the same message.
    const auto raw = parsed.value_or(nlohmann::json());
    if (!raw.is_object()) {
        return std::unexpected(std::string("the release manifest is not a JSON object"));
    }
    UpdateRelease release;
    auto version = text_member(raw, "version", true);
    auto notes = text_member(raw, "notes", false);
    auto date = text_member(raw, "pub_date", false);
    for (const auto* member : {&version, &notes, &date}) {
        if (!*member) {
            return std::unexpected(member->error());
        }
    }
    if (!util::parse_semantic_version(*version)) {
        return std::unexpected("the release manifest's version \"" + *version + "\" is not a version");
    }
    const auto platforms = raw.find("platforms");
    if (platforms == raw.end() || !platforms->is_object() ||
        !platforms->contains(update_platform_name) ||
        !platforms->at(update_platform_name).is_object()) {
        return std::unexpected("the release manifest has no " + std::string(update_platform_name) +
                               " package");
    }
    const auto& entry = platforms->at(update_platform_name);
    auto url = text_member(entry, "url", true);
    // The signature is only known to be a text at this point; its Base64 and contents are read
    // when the package is installed.
    auto signature = text_member(entry, "signature", true);
    if (!url || !signature) {
        return std::unexpected(!url ? url.error() : signature.error());
    }
    if (auto checked = check_update_url(*url); !checked) {
        return std::unexpected("the package " + checked.error());
    }
    release.version = std::move(*version);
    release.notes = std::move(*notes);
    release.pub_date = std::move(*date);
    release.url = std::move(*url);
    release.signature = std::move(*signature);
    release.raw = std::move(raw);
    return release;
}

}  // namespace zorvane::platform
