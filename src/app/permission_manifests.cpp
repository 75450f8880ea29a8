/*
 * Builds a fixed, in-memory catalogue that maps each manifest name to its commands, the
 * permissions that allow or deny them, and the set granted by default. The helper manifest derives
 * the regular permissions from a command list through permission_identifier, and build_catalogue
 * adds the irregular ones by hand before storing the entry. The default sets are written out
 * literally, so their spelling has to agree with the derived identifiers. permission_catalogue
 * builds everything on first use and then hands out the same map.
 */
#include "src/app/permission_manifests.h"

#include <algorithm>
#include <initializer_list>

namespace zorvane::app {
namespace {

using Names = std::initializer_list<const char*>;

// A manifest whose permissions follow the naming rule: for every command an "allow-" and
// a "deny-" permission.
PermissionManifest manifest(const char* name, Names commands, Names default_set) {
    // The default_set strings are copied as given, with no lookup in the permissions made here. A
    // member must therefore be spelled the way permission_identifier writes it, with hyphens, or
    // it will match no key: "allow-emit-to", not "allow-emit_to".
    PermissionManifest result;
    result.name = name;
    for (const char* command : commands) {
        result.commands.emplace_back(command);
        const auto allow = permission_identifier("allow-", command);
        const auto deny = permission_identifier("deny-", command);
        // The command keeps its underscores inside the permission while the key has hyphens. For
        // "emit_to" the key "allow-emit-to" holds allowed_commands {"emit_to"}, and "deny-emit-to"
        // holds the same name in denied_commands. A command listed twice would appear twice in
        // commands but still give one permission pair, as the second assignment replaces the
        // first.
        result.permissions[allow] = Permission{allow, {command}, {}, {}};
        result.permissions[deny] = Permission{deny, {}, {command}, {}};
    }
    // The inner braces hold two iterators, not two strings, so the vector's range constructor
    // copies the whole list. The copies matter because the initializer lists are gone once the
    // calling expression ends.
    result.default_set = PermissionSet{"default", {default_set.begin(), default_set.end()}};
    return result;
}

std::map<std::string, PermissionManifest> build_catalogue() {
    std::map<std::string, PermissionManifest> catalogue;
    const auto add = [&](PermissionManifest entry) {
        // The key is copied before the entry is moved, so the map key and the manifest's own name
        // field both keep the text. Since emplace leaves an existing key alone, a second manifest
        // under the same name would be dropped silently.
        auto name = entry.name;
        catalogue.emplace(std::move(name), std::move(entry));
    };

    // This manifest has no commands and so no permissions of its own; it only gathers the default
    // sets of the nine other core manifests. Its members are qualified with the manifest name, and
    // each one relies on a manifest added below under that name.
    add(manifest("core", {},
                 {"core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
    // Only the queries and the listener pair are in the default set. The other seven commands,
    // from app_show to set_dock_visibility, still get their allow and deny permissions but have to
    // be granted by name.
    add(manifest("core:app",
                 {"version", "name", "shell_version", "identifier", "bundle_type",
                  "register_listener", "remove_listener", "supports_multiple_windows", "app_show",
                  "app_hide", "default_window_icon", "fetch_data_store_identifiers",
                  "remove_data_store", "set_app_theme", "set_dock_visibility"},
                 {"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
                  "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                  "allow-supports-multiple-windows"}));
    add(manifest("core:event", {"listen", "unlisten", "emit", "emit_to"},
                 {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
    add(manifest("core:image", {"new", "from_bytes", "from_path", "rgba", "size"},
                 {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}));
    // All 22 commands are in the default set, so a command added to the first list needs its
    // hyphenated "allow-" name in the second to keep that true.
    add(manifest("core:menu",
                 {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get",
                  "popup", "create_default", "set_as_app_menu", "set_as_window_menu", "text",
                  "set_text", "is_enabled", "set_enabled", "set_accelerator",
                  "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked",
                  "set_checked", "set_icon"},
                 {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
                  "allow-remove-at", "allow-items", "allow-get", "allow-popup",
                  "allow-create-default", "allow-set-as-app-menu", "allow-set-as-window-menu",
                  "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
                  "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp",
                  "allow-set-as-help-menu-for-nsapp", "allow-is-checked", "allow-set-checked",
                  "allow-set-icon"}));
    add(manifest("core:path",
                 {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname",
                  "basename", "is_absolute"},
                 {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
                  "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}));
    add(manifest("core:resources", {"close"}, {"allow-close"}));
    add(manifest("core:tray",
                 {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip",
                  "set_title", "set_visible", "set_temp_dir_path", "set_icon_as_template",
                  "set_icon_with_as_template", "set_show_menu_on_left_click"},
                 {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon",
                  "allow-set-menu", "allow-set-tooltip", "allow-set-title", "allow-set-visible",
                  "allow-set-temp-dir-path", "allow-set-icon-as-template",
                  "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"}));
    // Four of the commands are granted by default: the three that report on webviews and the
    // devtools toggle. Creating, closing, moving or clearing a webview needs an explicit
    // permission.
    add(manifest("core:webview",
                 {"get_all_webviews", "webview_position", "webview_size",
                  "internal_toggle_devtools", "create_webview", "create_webview_window",
                  "webview_close", "set_webview_size", "set_webview_position", "set_webview_focus",
                  "set_webview_zoom", "webview_hide", "webview_show", "print", "reparent",
                  "clear_all_browsing_data", "set_webview_background_color",
                  "set_webview_auto_resize"},
                 {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                  "allow-internal-toggle-devtools"}));
    // The default set mirrors the first group of commands, name for name and in the same order.
    // Nothing from the second group is in it, so a command such as set_title is covered by
    // "allow-set-title" only where that permission is granted separately. A new command belongs in
    // the group that matches whether it should be available by default.
    add(manifest("core:window",
                 {// Reading, and the two toggles.
                  "get_all_windows", "scale_factor", "inner_position", "outer_position",
                  "inner_size", "outer_size", "is_fullscreen", "is_minimized", "is_maximized",
                  "is_focused", "is_decorated", "is_resizable", "is_maximizable", "is_minimizable",
                  "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
                  "primary_monitor", "monitor_from_point", "available_monitors",
                  "cursor_position", "theme", "is_always_on_top", "activity_name",
                  "scene_identifier", "internal_toggle_maximize",
                  // Changing a window.
                  "create", "close", "destroy", "maximize", "unmaximize", "minimize",
                  "unminimize", "show", "hide", "toggle_maximize", "center",
                  "request_user_attention", "set_title", "set_size", "set_min_size",
                  "set_max_size", "set_size_constraints", "set_position", "set_resizable",
                  "set_maximizable", "set_minimizable", "set_closable", "set_decorations",
                  "set_shadow", "set_effects", "set_always_on_top", "set_always_on_bottom",
                  "set_visible_on_all_workspaces", "set_content_protected", "set_fullscreen",
                  "set_simple_fullscreen", "set_focus", "set_focusable", "set_enabled", "set_icon",
                  "set_skip_taskbar", "set_cursor_grab", "set_cursor_visible", "set_cursor_icon",
                  "set_cursor_position", "set_ignore_cursor_events", "start_dragging",
                  "start_resize_dragging", "set_progress_bar", "set_badge_count",
                  "set_overlay_icon", "set_badge_label", "set_title_bar_style", "set_theme",
                  "set_background_color"},
                 {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
                  "allow-outer-position", "allow-inner-size", "allow-outer-size",
                  "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
                  "allow-is-focused", "allow-is-decorated", "allow-is-resizable",
                  "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
                  "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
                  "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
                  "allow-cursor-position", "allow-theme", "allow-is-always-on-top",
                  "allow-activity-name", "allow-scene-identifier",
                  "allow-internal-toggle-maximize"}));

    // Kept in a variable rather than added at once, because two more permission pairs have to go
    // in before the manifest is moved into the catalogue.
    auto dialog = manifest("dialog", {"message", "open", "save"},
                           {"allow-message", "allow-save", "allow-open"});
    // Asking and confirming are kinds of message: the plug-in has no commands of their own.
    for (const char* kind : {"ask", "confirm"}) {
        const auto allow = permission_identifier("allow-", kind);
        const auto deny = permission_identifier("deny-", kind);
        // The identifier comes from the kind but the command is "message", so "allow-ask" allows
        // exactly what "allow-message" does, and "deny-confirm" names every kind of message, not
        // just confirmations. The kinds are not appended to commands, which lists real commands
        // only.
        dialog.permissions[allow] = Permission{allow, {"message"}, {}, {}};
        dialog.permissions[deny] = Permission{deny, {}, {"message"}, {}};
    }
    add(std::move(dialog));

    // All 16 commands are in the default set.
    add(manifest("notification",
                 {"is_permission_granted", "request_permission", "notify", "register_action_types",
                  "register_listener", "cancel", "get_pending", "remove_active", "get_active",
                  "check_permissions", "show", "batch", "list_channels", "delete_channel",
                  "create_channel", "permission_state"},
                 {"allow-is-permission-granted", "allow-request-permission", "allow-notify",
                  "allow-register-action-types", "allow-register-listener", "allow-cancel",
                  "allow-get-pending", "allow-remove-active", "allow-get-active",
                  "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels",
                  "allow-delete-channel", "allow-create-channel", "allow-permission-state"}));

    // open_path is left out of the default set, while open_url and reveal_item_in_dir are in. The
    // third member, "allow-default-urls", is not derived from any command, so the default set
    // refers to a permission that exists only because it is inserted below; it has no "deny-"
    // counterpart.
    auto opener = manifest("opener", {"open_path", "open_url", "reveal_item_in_dir"},
                           {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
    // Names no command: the URL patterns the opener accepts by default.
    opener.permissions["allow-default-urls"] = Permission{
        "allow-default-urls",
        {},
        {},
        {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}};
    add(std::move(opener));

    add(manifest("process", {"exit", "restart"}, {"allow-exit", "allow-restart"}));
    // execute is the one command here without a default grant: loading, selecting and closing are
    // covered, but running other statements needs "allow-execute".
    add(manifest("sql", {"close", "execute", "load", "select"},
                 {"allow-close", "allow-load", "allow-select"}));
    add(manifest("store",
                 {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys",
                  "values", "entries", "length", "reload", "save"},
                 {"allow-load", "allow-get-store", "allow-set", "allow-get", "allow-has",
                  "allow-delete", "allow-clear", "allow-reset", "allow-keys", "allow-values",
                  "allow-entries", "allow-length", "allow-reload", "allow-save"}));
    // Checking, downloading and installing are all granted by default, both as separate steps and
    // as the combined command.
    add(manifest("updater", {"check", "download", "install", "download_and_install"},
                 {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}));
    return catalogue;
}

}  // namespace

std::string permission_identifier(std::string_view prefix, std::string_view command) {
    std::string identifier(prefix);
    identifier += command;
    // The replacement starts after the prefix, so only the command part changes: "deny-" and
    // "remove_by_id" give "deny-remove-by-id". The cast is there because iterator offsets are
    // signed while size() is unsigned.
    std::replace(identifier.begin() + static_cast<std::ptrdiff_t>(prefix.size()), identifier.end(),
                 '_', '-');
    return identifier;
}

std::string module_of_manifest(std::string_view manifest) {
    constexpr std::string_view core = "core:";
    // Only the prefix with its colon is cut off, so plain "core" does not match and comes back
    // unchanged, as plug-in names do.
    return std::string(manifest.starts_with(core) ? manifest.substr(core.size()) : manifest);
}

const std::map<std::string, PermissionManifest>& permission_catalogue() {
    // A function-local static is initialised once even when several threads make the first call
    // together; the others wait for it. Callers share this one map by const reference and need no
    // lock, since nothing changes it afterwards.
    static const auto catalogue = build_catalogue();
    return catalogue;
}

}  // namespace zorvane::app
