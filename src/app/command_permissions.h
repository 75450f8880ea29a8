// Which shell and plug-in commands ("plugin:<module>|<command>") the page may call, and the
// scope values their plug-ins check the arguments against. Built once at start-up from the
// grants below, expanded through the permission manifests; immutable afterwards and read
// without locks from any thread. The application's own commands are not in it.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane::app {

struct CommandGrant {
    // Pages served from our own embedded assets; no grant names a remote address.
    bool local = true;
    // Glob patterns for the calling window's label; every grant holds "main".
    std::vector<std::string> windows{"main"};
    // Glob patterns for the calling web view; empty: any.
    std::vector<std::string> webviews;
    // An entry of the command-scope table.
    std::optional<int> scope;

    friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

struct ScopeEntry {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;

    friend bool operator==(const ScopeEntry&, const ScopeEntry&) = default;
};

struct CommandPermissionTable {
    // Keys in ascending byte order, each with at least one grant.
    std::map<std::string, std::vector<CommandGrant>> allowed;
    std::map<std::string, std::vector<CommandGrant>> denied;
    std::map<int, ScopeEntry> command_scopes;
    // By plug-in name; applies to every command of that plug-in.
    std::map<std::string, ScopeEntry> global_scopes;
};

// What the capability grants to the window "main", expanded through the manifests exactly:
// the core default set, the default sets of dialog, notification, opener, sql, store and
// updater, process "allow-restart", sql "allow-execute", opener "allow-open-path" with its
// three path patterns, and second grants of dialog open/save, the four event commands and
// sql select. An unknown permission name is an error.
[[nodiscard]] std::expected<CommandPermissionTable, std::string> expand_granted_permissions();

// The table the shell uses: the expansion, narrowed (see command_permissions.cpp for the
// removals and why) and with the shell's own additions.
[[nodiscard]] std::expected<CommandPermissionTable, std::string> build_command_permission_table();

// The page calling `key` from the window labelled `window`, from a local page or not.
// Nothing when allowed, else the refusal "Command <key> not allowed by ACL".
[[nodiscard]] std::optional<std::string> check_plugin_call(const CommandPermissionTable& table,
                                                           std::string_view key,
                                                           std::string_view window, bool local);

// "*" any run of characters, "?" one character; everything else literal.
[[nodiscard]] bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace zorvane::app
