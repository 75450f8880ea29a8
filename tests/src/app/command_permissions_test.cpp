/*
 * Checks which plugin commands a page may call, from the catalogue of permissions down to the
 * answer for a single call. Grants are held in a table under keys of the form
 * `plugin:module|command`. The expansion gives the table as granted, and the build step gives a
 * narrowed one, which is what the call check is tested against. That check returns a refusal text,
 * or nothing when the call may go ahead. Exact counts and sets are compared throughout, so a grant
 * added or dropped by accident fails a test.
 */
#include "src/app/command_permissions.h"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "src/app/permission_manifests.h"
#include "src/platform/shell_bridge.h"

namespace zorvane::app {
namespace {

// Needs a key with both the prefix and the bar. For `plugin:sql|select` the prefix is 7 characters
// and the bar is at 10, so the 3 characters from 7 on give `sql`.
std::string module_of_key(const std::string& key) {
    const auto start = std::string("plugin:").size();
    return key.substr(start, key.find('|') - start);
}

TEST(CommandPermissionTable, TheExpansionHoldsTheGrantedKeysByModule) {
    const auto table = expand_granted_permissions();
    ASSERT_TRUE(table) << table.error();
    std::map<std::string, int> by_module;
    for (const auto& [key, grants] : table->allowed) {
        ++by_module[module_of_key(key)];
        // A key is present only if something grants it; an entry with an empty list would blur
        // that meaning.
        EXPECT_FALSE(grants.empty()) << key;
    }
    const std::map<std::string, int> expected{
        {"app", 8},    {"dialog", 3},   {"event", 4},  {"image", 5},         {"menu", 22},
        {"notification", 16},           {"opener", 3}, {"path", 8},          {"process", 1},
        {"resources", 1}, {"sql", 4},   {"store", 14}, {"tray", 12},         {"updater", 4},
        {"webview", 4}, {"window", 28}};
    EXPECT_EQ(by_module, expected);
    // The sum of the module counts above; a key moved from one module to another would keep this
    // total but break the map.
    EXPECT_EQ(table->allowed.size(), 137U);

    // Collects the keys granted by two entries. The two grants must be equal, so the repetition
    // widens nothing, and a third grant would fail the size check in the other branch.
    std::set<std::string> twice;
    for (const auto& [key, grants] : table->allowed) {
        if (grants.size() == 2) {
            EXPECT_EQ(grants[0], grants[1]) << key;
            twice.insert(key);
        } else {
            EXPECT_EQ(grants.size(), 1U) << key;
        }
    }
    EXPECT_EQ(twice, (std::set<std::string>{"plugin:dialog|open", "plugin:dialog|save",
                                            "plugin:event|emit", "plugin:event|emit_to",
                                            "plugin:event|listen", "plugin:event|unlisten",
                                            "plugin:sql|select"}));
    for (const auto& [key, grants] : table->allowed) {
        for (const auto& grant : grants) {
            // The same limits hold for all grants: local pages, the window named `main`, and no
            // webview named separately.
            EXPECT_TRUE(grant.local) << key;
            EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << key;
            EXPECT_TRUE(grant.webviews.empty()) << key;
            // `open_path` is the one command with a scope of its own; the other grants carry none.
            EXPECT_EQ(grant.scope.has_value(), key == "plugin:opener|open_path") << key;
        }
    }
    EXPECT_TRUE(table->denied.empty());
    ASSERT_EQ(table->command_scopes.size(), 1U);
    // Command scopes are looked up by number, and the single one here has number 1. It lists the
    // folders below which paths may be opened.
    EXPECT_EQ(table->command_scopes.at(1).allow,
              (std::vector<nlohmann::json>{{{"path", "$TEMP/**"}},
                                           {{"path", "$TMPDIR/**"}},
                                           {{"path", "$APPDATA/documents/blobs/**"}}}));
    // Global scopes are looked up by module name and not by command, so these URL patterns belong
    // to `opener` as a whole.
    EXPECT_EQ(table->global_scopes.at("opener").allow,
              (std::vector<nlohmann::json>{{{"url", "mailto:*"}},
                                           {{"url", "tel:*"}},
                                           {{"url", "http://*"}},
                                           {{"url", "https://*"}}}));
}

TEST(CommandPermissionTable, NarrowingRemovesOpenPathAndPlainUrlsAndAddsTheOrigins) {
    const auto table = build_command_permission_table();
    ASSERT_TRUE(table) << table.error();
    EXPECT_FALSE(table->allowed.contains("plugin:opener|open_path"));
    // The only command scope belonged to `open_path`, so it goes when that key goes.
    EXPECT_TRUE(table->command_scopes.empty());
    // Of the four URL patterns in the expansion, `tel:` and plain `http:` are dropped.
    EXPECT_EQ(table->global_scopes.at("opener").allow,
              (std::vector<nlohmann::json>{{{"url", "mailto:*"}}, {{"url", "https://*"}}}));
    EXPECT_TRUE(table->allowed.contains("plugin:app|platform_origins"));
    // The total is unchanged because one key leaves, `open_path`, and one arrives,
    // `platform_origins`: 137 - 1 + 1.
    EXPECT_EQ(table->allowed.size(), 137U);
}

TEST(PermissionManifests, TheCatalogueFollowsItsRulesAndExceptions) {
    const auto& catalogue = permission_catalogue();
    EXPECT_EQ(catalogue.size(), 17U);
    // These count the commands a module defines, not those granted: `core:window` defines 78 while
    // the expansion grants 28, and `process` defines 2 while 1 is granted.
    const std::map<std::string, std::size_t> command_counts{
        {"core", 0},          {"core:app", 15},   {"core:event", 4}, {"core:image", 5},
        {"core:menu", 22},    {"core:path", 8},   {"core:resources", 1}, {"core:tray", 12},
        {"core:webview", 18}, {"core:window", 78}, {"dialog", 3},    {"notification", 16},
        {"opener", 3},        {"process", 2},     {"sql", 4},        {"store", 14},
        {"updater", 4}};
    for (const auto& [name, manifest] : catalogue) {
        // `at` throws for a module missing from the map. With the size check above, the catalogue
        // and the map must hold the same 17 names.
        EXPECT_EQ(manifest.commands.size(), command_counts.at(name)) << name;
        ASSERT_TRUE(manifest.default_set) << name;
        for (const auto& command : manifest.commands) {
            // Each command needs a matching pair of permissions, one to allow it and one to deny
            // it, and each names that command alone. A missing one makes `at` throw and fails the
            // test.
            const auto allow = manifest.permissions.at(permission_identifier("allow-", command));
            const auto deny = manifest.permissions.at(permission_identifier("deny-", command));
            EXPECT_EQ(allow.allowed_commands, std::vector<std::string>{command});
            EXPECT_EQ(deny.denied_commands, std::vector<std::string>{command});
        }
    }
    // "core" has a default set and no command.
    EXPECT_EQ(catalogue.at("core").default_set->members.size(), 9U);
    EXPECT_TRUE(catalogue.at("core").permissions.empty());
    // Asking and confirming allow exactly "message".
    const auto& dialog = catalogue.at("dialog");
    EXPECT_EQ(dialog.permissions.at("allow-ask").allowed_commands, std::vector<std::string>{"message"});
    EXPECT_EQ(dialog.permissions.at("allow-confirm").allowed_commands, std::vector<std::string>{"message"});
    EXPECT_EQ(dialog.permissions.at("deny-ask").denied_commands, std::vector<std::string>{"message"});
    // Three commands give six permissions, an allow and a deny each. The remaining four include
    // the ask and confirm entries checked above.
    EXPECT_EQ(dialog.permissions.size(), 10U);
    // The opener's default URLs name no command.
    const auto& urls = catalogue.at("opener").permissions.at("allow-default-urls");
    // This permission carries a scope only: it says which URLs are acceptable without allowing a
    // command to open them.
    EXPECT_TRUE(urls.allowed_commands.empty());
    EXPECT_EQ(urls.allowed_scope.size(), 4U);
    const auto& opener_default = catalogue.at("opener").default_set->members;
    EXPECT_EQ(std::count(opener_default.begin(), opener_default.end(), "allow-open-path"), 0);
    // The sql default set leaves "execute" out; the process default set holds both.
    const auto& sql_default = catalogue.at("sql").default_set->members;
    EXPECT_EQ(std::count(sql_default.begin(), sql_default.end(), "allow-execute"), 0);
    // The default set offers `exit`, but the final table does not grant it: the call check below
    // expects `plugin:process|exit` to be refused.
    EXPECT_EQ(catalogue.at("process").default_set->members,
              (std::vector<std::string>{"allow-exit", "allow-restart"}));
}

TEST(CommandPermissionTable, TheCoreDefaultSetGrantsNoWindowChangingCommand) {
    const auto table = expand_granted_permissions();
    ASSERT_TRUE(table);
    for (const auto& [key, grants] : table->allowed) {
        const auto module = module_of_key(key);
        if (module != "window" && module != "webview") {
            continue;
        }
        // The part after the bar: `set_title` for `plugin:window|set_title`.
        const auto command = key.substr(key.find('|') + 1);
        // Judged by name alone: a command counts as reading unless it begins with `set_` or is one
        // of the four names listed. So `title` and `inner_size` pass, and `set_title` does not.
        const bool reads = !command.starts_with("set_") && command != "create" &&
                           command != "close" && command != "destroy" && command != "print";
        EXPECT_TRUE(reads || command.starts_with("internal_toggle_")) << key;
    }
    EXPECT_FALSE(table->allowed.contains("plugin:window|set_title"));
    EXPECT_FALSE(table->allowed.contains("plugin:webview|create_webview"));
}

TEST(CommandPermissionTable, TheCheckAnswersEachCallAsTheTableSays) {
    const auto table = build_command_permission_table();
    ASSERT_TRUE(table);
    struct Case {
        const char* key;
        const char* window;
        // The expected answer for a call from a local page; the refusal text is checked as well
        // when this is false.
        bool allowed;
    };
    const Case cases[] = {
        {"plugin:process|exit", "main", false},
        {"plugin:process|restart", "main", true},
        {"plugin:window|set_title", "main", false},
        {"plugin:window|title", "main", true},
        {"plugin:window|inner_size", "main", true},
        {"plugin:window|internal_toggle_maximize", "main", true},
        {"plugin:sql|execute", "main", true},
        {"plugin:opener|open_path", "main", false},
        {"plugin:opener|open_url", "main", true},
        {"plugin:dialog|ask", "main", false},
        {"plugin:dialog|message", "main", true},
        {"plugin:store|get", "other", false},
        {"plugin:store|get", "main2", false},
        {"plugin:nothing|here", "main", false},
    };
    for (const auto& test : cases) {
        // The result is the refusal, so an empty one means the call is allowed. The last argument
        // says that the page is local.
        const auto refused = check_plugin_call(*table, test.key, test.window, true);
        if (test.allowed) {
            EXPECT_FALSE(refused) << test.key << " from " << test.window;
        } else {
            // Must be an ASSERT, because the text is read through `refused` on the next line.
            ASSERT_TRUE(refused) << test.key << " from " << test.window;
            // The text is the same for a command that is not granted, an unknown key and a wrong
            // window. `main2` is among the refused windows, so the name has to match as a whole.
            EXPECT_EQ(*refused, "Command " + std::string(test.key) + " not allowed by ACL");
        }
    }
    // The same key and window are allowed to a local page, so the last argument alone causes this
    // refusal.
    EXPECT_TRUE(check_plugin_call(*table, "plugin:store|get", "main", false))
        << "a page that is not ours is refused";
}

// A pattern has to cover the whole text: `main` does not match `mains`. A star may stand for
// nothing, so `*` matches the empty text, while `a*b*c` fails on `aXbY` because no `c` is left for
// its end.
TEST(GlobMatches, StarsAndQuestionMarks) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"main", "main", true},   {"main", "mains", false}, {"main", "mai", false},
        {"m*", "main", true},     {"*", "", true},          {"m?in", "main", true},
        {"*n", "main", true},     {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
    };
    for (const auto& [pattern, text, matches] : cases) {
        EXPECT_EQ(glob_matches(pattern, text), matches) << pattern << " ~ " << text;
    }
}

}  // namespace
}  // namespace zorvane::app
