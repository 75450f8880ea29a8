/*
 * Builds the table of plug-in commands the page may call and decides single calls against it.
 * expand_granted_permissions goes through a fixed list of qualified names, and Expansion resolves
 * each one through the manifest catalogue into the table's maps. build_command_permission_table
 * then takes entries out and adds one by hand, while check_plugin_call only reads the finished
 * table, comparing window labels through glob_matches. A name that cannot be resolved fails the
 * whole build, so a partly filled table is not returned.
 */
#include "src/app/command_permissions.h"

#include <algorithm>

#include "src/app/permission_manifests.h"
#include "src/platform/shell_bridge.h"

namespace zorvane::app {
namespace {

// Ties the opener:allow-open-path grant to its path patterns: the grant's scope and the key in
// command_scopes must be the same number, and the narrowing step erases the entry by it.
constexpr int open_path_scope = 1;

struct Expansion {
    CommandPermissionTable& table;
    const std::map<std::string, PermissionManifest>& catalogue;

    // `name` is qualified: "<manifest>:<permission>" or "<manifest>:default".
    std::expected<void, std::string> grant(std::string_view name, const CommandGrant& grant) {
        // Split at the last colon, because a manifest name can hold colons itself:
        // "core:event:allow-emit" gives manifest "core:event" and permission "allow-emit".
        const auto colon = name.rfind(':');
        if (colon == std::string_view::npos) {
            return std::unexpected("permission " + std::string(name) + " names no manifest");
        }
        const auto manifest_name = std::string(name.substr(0, colon));
        const auto identifier = std::string(name.substr(colon + 1));
        const auto manifest = catalogue.find(manifest_name);
        if (manifest == catalogue.end()) {
            return std::unexpected("unknown permission manifest " + manifest_name);
        }
        if (identifier == "default") {
            if (!manifest->second.default_set) {
                return std::unexpected("manifest " + manifest_name + " has no default set");
            }
            for (const auto& member : manifest->second.default_set->members) {
                // A bare member belongs to the manifest being read; one with a colon is already
                // qualified and may lead to another manifest's default set. The same grant is
                // passed down, and nothing records visited names, so default sets must not refer
                // to each other in a circle.
                const bool qualified = member.find(':') != std::string::npos;
                auto done = this->grant(qualified ? member : manifest_name + ":" + member, grant);
                if (!done) {
                    return done;
                }
            }
            return {};
        }
        const auto permission = manifest->second.permissions.find(identifier);
        if (permission == manifest->second.permissions.end()) {
            return std::unexpected("unknown permission " + std::string(name));
        }
        const auto module = module_of_manifest(manifest_name);
        // Grants are appended, not replaced: a command reached through a default set and again by
        // its own permission holds two, and one that matches is enough.
        for (const auto& command : permission->second.allowed_commands) {
            table.allowed["plugin:" + module + "|" + command].push_back(grant);
        }
        for (const auto& command : permission->second.denied_commands) {
            table.denied["plugin:" + module + "|" + command].push_back(grant);
        }
        // These entries are filed under the module, whatever scope number the grant carries, and
        // repeats are kept.
        if (!permission->second.allowed_scope.empty()) {
            auto& scope = table.global_scopes[module].allow;
            scope.insert(scope.end(), permission->second.allowed_scope.begin(),
                         permission->second.allowed_scope.end());
        }
        return {};
    }
};

}  // namespace

std::expected<CommandPermissionTable, std::string> expand_granted_permissions() {
    CommandPermissionTable table;
    Expansion expansion{table, permission_catalogue()};
    const CommandGrant main_window;
    CommandGrant open_path = main_window;
    open_path.scope = open_path_scope;
    table.command_scopes[open_path_scope] = ScopeEntry{
        {{{"path", "$TEMP/**"}}, {{"path", "$TMPDIR/**"}}, {{"path", "$APPDATA/documents/blobs/**"}}},
        {}};
    const std::pair<const char*, const CommandGrant*> grants[] = {
        {"core:default", &main_window},
        {"dialog:default", &main_window},
        {"notification:default", &main_window},
        {"opener:default", &main_window},
        {"sql:default", &main_window},
        {"store:default", &main_window},
        {"updater:default", &main_window},
        {"process:allow-restart", &main_window},
        {"sql:allow-execute", &main_window},
        {"opener:allow-open-path", &open_path},
        {"dialog:allow-open", &main_window},
        {"dialog:allow-save", &main_window},
        {"core:event:allow-emit", &main_window},
        {"core:event:allow-emit-to", &main_window},
        {"core:event:allow-listen", &main_window},
        {"core:event:allow-unlisten", &main_window},
        {"sql:allow-select", &main_window},
    };
    for (const auto& [name, grant] : grants) {
        if (auto done = expansion.grant(name, *grant); !done) {
            return std::unexpected(done.error());
        }
    }
    return table;
}

std::expected<CommandPermissionTable, std::string> build_command_permission_table() {
    auto table = expand_granted_permissions();
    if (!table) {
        return table;
    }
    // Narrowed on purpose:
    // - opening a path with its default program over "$TEMP/**" would start anything anyone
    //   put in the temporary folder; the interface never opens paths, so the command goes,
    //   and with it its scope;
    // - the opener opens only https and mailto addresses, not plain http or tel.
    table->allowed.erase("plugin:opener|open_path");
    table->command_scopes.erase(open_path_scope);
    auto& urls = table->global_scopes["opener"].allow;
    // Compares the pattern text itself, so only entries spelled exactly like these two stay. An
    // entry without a url reads as an empty string and is removed as well.
    std::erase_if(urls, [](const nlohmann::json& value) {
        const auto url = value.value("url", std::string());
        return url != "https://*" && url != "mailto:*";
    });
    // The shell's own addition: the page reads the platform origins at start.
    table->allowed["plugin:app|platform_origins"].push_back(CommandGrant{});
    return table;
}

bool glob_matches(std::string_view pattern, std::string_view text) {
    // Iterative matching with one backtrack point for the last "*".
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for nothing; each later mismatch returns to just after it and
            // lets it take one more character. For "*ab" against "aab", the first "a" matches, "b"
            // fails on the second "a", so p and t both go back to 1, and "ab" then matches to the
            // end.
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // With the text used up, remaining stars can stand for nothing: "main*" matches "main", but
    // "main?" does not, as "?" needs a character.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

namespace {

bool any_grant_matches(const std::map<std::string, std::vector<CommandGrant>>& grants,
                       std::string_view key, std::string_view window, bool local) {
    const auto found = grants.find(std::string(key));
    if (found == grants.end()) {
        return false;
    }
    // The page kind must equal the grant's flag, so a grant for local pages does not serve a
    // remote one; after that a single matching window pattern suffices.
    return std::any_of(found->second.begin(), found->second.end(), [&](const CommandGrant& grant) {
        return grant.local == local &&
               std::any_of(grant.windows.begin(), grant.windows.end(),
                           [&](const std::string& pattern) { return glob_matches(pattern, window); });
    });
}

}  // namespace

std::optional<std::string> check_plugin_call(const CommandPermissionTable& table,
                                             std::string_view key, std::string_view window,
                                             bool local) {
    // A matching denial outweighs any number of matching grants, and a key that has no grants is
    // refused.
    if (any_grant_matches(table.allowed, key, window, local) &&
        !any_grant_matches(table.denied, key, window, local)) {
        return std::nullopt;
    }
    return platform::not_allowed_message(key);
}

}  // namespace zorvane::app
