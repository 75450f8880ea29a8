/*
 * Checks the parts the desktop program is assembled from: its configuration, version parsing, the
 * application context and the rule that decides which plugin commands a window may call. The
 * configuration is built from the platform origins, and the context from those origins plus the
 * page assets. The last test connects the permission table to a bridge and reads the replies back
 * as text. Several values are pinned as exact counts, so a change to the configuration or the
 * permission table may have to be matched here.
 */
#include "src/app/app_configuration.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "src/platform/shell_bridge.h"
#include "src/platform/small_plugins.h"
#include "src/platform/update_release.h"

namespace zorvane::app {
namespace {

const platform::PlatformOrigins origins{"https://platform.example", "https://api.platform.example"};

TEST(AppConfiguration, HoldsTheShellsIdentityWindowAndSettings) {
    const auto configuration = build_app_configuration(origins);
    ASSERT_TRUE(configuration) << configuration.error();
    EXPECT_EQ(configuration->product_name, "Zorvane");
    EXPECT_EQ(configuration->version, "0.13.7");
    EXPECT_EQ(configuration->parsed_version.minor, 13U);
    EXPECT_EQ(configuration->identifier, "app.zorvane.desktop.tallybooks");
    EXPECT_EQ(configuration->identifier.size(), 30U);
    const auto& window = configuration->window;
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Zorvane");
    EXPECT_EQ(std::tuple(window.width, window.height, window.min_width, window.min_height),
              std::tuple(1100.0, 720.0, 800.0, 560.0));
    // Only the length of this long string is pinned, so an edit that adds or removes a character
    // needs a new count.
    EXPECT_EQ(window.additional_browser_args.size(), 228U);
    EXPECT_EQ(window.background_throttling, "disabled");
    EXPECT_FALSE(window.center);
    // The expected policy is computed from the same origins, which ties the configuration to the
    // shared function rather than to a fixed text.
    EXPECT_EQ(configuration->security.content_security_policy,
              platform::page_content_security_policy(origins));
    EXPECT_EQ(configuration->build.development_url, "http://localhost:1420/");
    EXPECT_EQ(configuration->icons.front(), "icons/32x32.png");
    const auto& plugins = configuration->plugin_settings;
    EXPECT_EQ(plugins.size(), 2U);
    EXPECT_EQ(plugins.at("sql").dump(), R"({"preload":["sqlite:chats.db"]})");
    const auto& updater = plugins.at("updater");
    EXPECT_EQ(updater.at("endpoints"), nlohmann::json::array({"https://quenhall.com/updates/latest.json"}));
    EXPECT_EQ(updater.at("pubkey"), platform::built_in_updater_settings().pubkey);
    EXPECT_EQ(updater.at("windows").dump(), R"({"installMode":"passive"})");
    EXPECT_EQ(configuration->package.name, "Zorvane");
    EXPECT_EQ(configuration->package.version.patch, 7U);
}

TEST(SemanticVersion, ParsesOnlyWellFormedVersions) {
    // A version needs exactly three numeric parts without leading zeros, so 01.2.3 fails, and a
    // hyphen must be followed by a pre-release part. 1.0.0-beta.2+build.5 yields beta.2 and
    // build.5, without the separators.
    const std::pair<const char*, bool> cases[] = {
        {"0.13.7", true}, {"1.0.0-beta.2+build.5", true}, {"10.20.30", true},
        {"0.13", false},  {"0.13.7.1", false},            {"01.2.3", false},
        {"1.2.x", false}, {"1.2.3-", false},              {"", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(parse_semantic_version(text).has_value(), valid) << text;
    }
    const auto version = parse_semantic_version("1.0.0-beta.2+build.5");
    EXPECT_EQ(version->pre_release, "beta.2");
    EXPECT_EQ(version->build, "build.5");
}

TEST(ApplicationContext, IsBuiltOnTheConfigurationThreadWithTheIconAndTheTable) {
    const platform::Asset assets[] = {{"/index.html", "<p>page</p>"}};
    const auto context = build_context_on_configuration_thread(origins, assets);
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->assets.size(), 1U);
    EXPECT_EQ(context->permissions.allowed.size(), 137U);
    const auto& icon = context->default_window_icon;
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    // Four bytes per pixel: 32 * 32 * 4 is 4096. The size is asserted because the lines below
    // index into the buffer; the alpha byte of pixel (16, 16) is at (16 * 32 + 16) * 4 + 3 = 2115.
    ASSERT_EQ(icon.rgba.size(), 4096U);
    // Our mark: opaque pixels in the middle, transparent corners.
    EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
    EXPECT_EQ(icon.rgba[3], 0);
}

TEST(ShellBridgeCheck, RefusesAndRunsAsTheTableSays) {
    const auto table = build_command_permission_table();
    ASSERT_TRUE(table);
    platform::ShellBridge bridge;
    bridge.add_plugin(std::make_unique<platform::WindowPlugin>(
        "Zorvane", [] { return std::pair{1100, 720}; }));
    // The callback does nothing, so the allowed restart below leaves the test process running.
    bridge.add_plugin(std::make_unique<platform::ProcessPlugin>([] {}));
    // The check captures the table by reference; the table is declared before the bridge and so
    // outlives it.
    bridge.set_plugin_call_check([&](std::string_view key, std::string_view window) {
        return check_plugin_call(*table, key, window, true);
    });
    bridge.set_app_handler([](const std::string&, const nlohmann::json&,
                              const platform::Responder& responder) {
        responder.send(std::string("\"ran\""));
        return true;
    });
    const auto call = [&](const std::string& name, std::string_view window = "main") {
        std::string answer;
        {
            // The callback writes into answer by reference, and the inner block destroys the
            // responder before answer is returned. With no reply, answer stays empty and the
            // comparison fails.
            platform::Responder responder([&](platform::CommandReply reply) {
                answer = reply ? *reply : "error: " + reply.error();
            });
            bridge.invoke(name, nlohmann::json::object(), responder, window);
        }
        return answer;
    };
    // exit and restart belong to the same plugin, yet only restart goes through, so permission is
    // decided per command.
    EXPECT_EQ(call("plugin:process|exit"), "error: Command plugin:process|exit not allowed by ACL");
    EXPECT_EQ(call("plugin:process|restart"), "null");
    EXPECT_EQ(call("plugin:window|title"), R"("Zorvane")");
    EXPECT_EQ(call("plugin:window|inner_size"), R"({"height":720,"width":1100})");
    EXPECT_EQ(call("plugin:window|set_title"), "error: Command plugin:window|set_title not allowed by ACL");
    EXPECT_EQ(call("plugin:window|scale_factor"),
              "error: Command plugin:window|scale_factor is not supported by this program");
    // The same command succeeds from main, so the window's label takes part in the decision.
    EXPECT_EQ(call("plugin:window|title", "other"), "error: Command plugin:window|title not allowed by ACL");
    EXPECT_EQ(call("document_list"), R"("ran")") << "application commands bypass the table";
}

}  // namespace
}  // namespace zorvane::app
