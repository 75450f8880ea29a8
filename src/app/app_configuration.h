// The one configuration record the shell is built from, fixed when the program is built,
// and the application context handed to the window and serve modes: the record, the
// default window icon, the permission catalogue with the resolved command table, and the
// embedded page. Built once, before the window exists, on the configuration thread
// (build_context_on_configuration_thread); read-only afterwards, any thread may read it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/app/command_permissions.h"
#include "src/platform/asset_table.h"
#include "src/platform/platform_origins.h"
#include "src/util/semantic_version.h"

namespace zorvane::app {

using util::SemanticVersion;
using util::parse_semantic_version;

struct WindowRecord {
    std::string label = "main";
    std::string url = "index.html";
    std::string title = "Zorvane";
    double width = 1100;
    double height = 720;
    double min_width = 800;
    double min_height = 560;
    std::string additional_browser_args;
    std::string background_throttling = "disabled";
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool drag_drop_enabled = true;
};

struct SecuritySection {
    // The policy every answer that carries the page is sent with.
    std::string content_security_policy;
    bool asset_protocol = false;
    bool freeze_prototype = false;
    // The plain inter-process pattern, no isolation page.
    std::string pattern = "brownfield";
};

struct BuildSection {
    std::string development_url;
    std::string frontend_dist = "../dist";
};

struct PackageInfo {
    std::string name = "Zorvane";
    SemanticVersion version;
    std::string authors = "you";
    std::string description = "A desktop companion for people who keep a company's books in TallyPrime";
    std::string package_name = "zorvane";
};

struct AppConfiguration {
    std::string product_name = "Zorvane";
    std::string version;
    SemanticVersion parsed_version;
    std::string identifier;
    WindowRecord window;
    SecuritySection security;
    BuildSection build;
    std::vector<std::string> icons;
    // By plug-in name: {"sql": {"preload": ["sqlite:chats.db"]}, "updater": {"endpoints",
    // "pubkey", "windows"}}.
    nlohmann::json plugin_settings;
    PackageInfo package;
};

// 32 by 32 pixels, RGBA, rows from the top: 4,096 bytes.
struct WindowIcon {
    int width = 32;
    int height = 32;
    std::span<const std::uint8_t> rgba;
};

struct ApplicationContext {
    AppConfiguration configuration;
    WindowIcon default_window_icon;
    CommandPermissionTable permissions;
    std::span<const platform::Asset> assets;
};

[[nodiscard]] std::expected<AppConfiguration, std::string> build_app_configuration(
    const platform::PlatformOrigins& origins);

[[nodiscard]] std::expected<ApplicationContext, std::string> build_application_context(
    const platform::PlatformOrigins& origins, std::span<const platform::Asset> assets);

// The default window icon made from our mark when the program was built.
[[nodiscard]] WindowIcon default_window_icon();

// build_application_context on a thread of its own with an 8 MiB stack, waited for. A
// thread that cannot be made is the error "unable to create thread with 8MiB stack"; an
// exception there becomes an error too.
[[nodiscard]] std::expected<ApplicationContext, std::string> build_context_on_configuration_thread(
    const platform::PlatformOrigins& origins, std::span<const platform::Asset> assets);

// The exit code of a start whose configuration could not be built.
inline constexpr int configuration_failed_exit_code = 101;

}  // namespace zorvane::app
