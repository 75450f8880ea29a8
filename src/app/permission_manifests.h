// The permission manifests of the shell's core modules and of its seven plug-ins: for every
// command an "allow-" and a "deny-" permission, the few permissions that differ from that
// rule, and each manifest's default set. Constant data, built once; any thread may read it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane::app {

struct Permission {
    std::string identifier;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    // Scope values the permission adds ({"url": pattern} for the opener).
    std::vector<nlohmann::json> allowed_scope;
};

struct PermissionSet {
    std::string identifier;
    // Unqualified for the manifest's own permissions ("allow-open"), qualified for the
    // members of other manifests ("core:path:default").
    std::vector<std::string> members;
};

struct PermissionManifest {
    std::string name;
    // The manifest's commands in the order the manifest lists them.
    std::vector<std::string> commands;
    std::map<std::string, Permission> permissions;
    std::optional<PermissionSet> default_set;
};

// "core", "core:app", …, "updater": 17 manifests, by name.
[[nodiscard]] const std::map<std::string, PermissionManifest>& permission_catalogue();

// "allow-" or "deny-" followed by the command with "_" turned into "-".
[[nodiscard]] std::string permission_identifier(std::string_view prefix, std::string_view command);

// The module of a manifest in command keys: "core:window" gives "window", "sql" gives "sql".
[[nodiscard]] std::string module_of_manifest(std::string_view manifest);

}  // namespace zorvane::app
