/*
 * Answers the page's small commands. The run methods hand back JSON, an error text, or an empty
 * optional when the command is not one of theirs; the restart command instead sends its own reply,
 * since something must happen after it. Events and progress messages go out through the event hub,
 * which is held by reference and must outlive the plug-ins. Notifications pass through a notifier,
 * so the command handling does not depend on D-Bus.
 */
#include "src/platform/small_plugins.h"

#include <cstdlib>
#include <string>

#include <gio/gio.h>

#include "src/util/app_version.h"

namespace zorvane::platform {

std::optional<CommandResult> AppPlugin::run(std::string_view command, const nlohmann::json&) {
    if (command == "version") {
        return nlohmann::json(std::string(util::app_version()));
    }
    if (command == "platform_origins") {
        return nlohmann::json{{"appOrigin", origins_.app_origin},
                              {"apiOrigin", origins_.api_origin}};
    }
    return std::nullopt;
}

std::optional<CommandResult> WindowPlugin::run(std::string_view command, const nlohmann::json&) {
    if (command == "title") {
        return nlohmann::json(title_);
    }
    if (command == "inner_size") {
        // Asked anew for each command, so the size is current, while the title stays as given at
        // construction. The callback must not be empty: calling an empty std::function throws.
        const auto [width, height] = inner_size_();
        return nlohmann::json{{"width", width}, {"height", height}};
    }
    return std::nullopt;
}

std::optional<CommandResult> EventPlugin::run(std::string_view command,
                                              const nlohmann::json& args) {
    if (command != "emit") {
        return std::nullopt;
    }
    auto event = string_argument(args, "event");
    if (!event) {
        return std::unexpected(event.error());
    }
    // A missing payload is sent as JSON null, so an event can be emitted by name alone.
    const auto payload = args.contains("payload") ? args.at("payload") : nlohmann::json(nullptr);
    if (auto emitted = hub_.emit(*event, payload); !emitted) {
        return std::unexpected(emitted.error());
    }
    return nlohmann::json(nullptr);
}

void DesktopNotifier::notify(std::string_view title, std::string_view body) {
    // Without a session bus address, GLib would try to start a bus of its own; a missing
    // notification is not worth that.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        return;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return;
    }
    // A string_view need not end in a null byte, which the "s" entries below rely on.
    const std::string title_text(title);
    const std::string body_text(body);
    // The types must match the format exactly, as variadic arguments are not converted: 0U
    // replaces no earlier notification, the two null pointers make an empty action list and empty
    // hints, and -1 leaves the display time to the service.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", "Zorvane", 0U, "", title_text.c_str(),
                                         body_text.c_str(), nullptr, nullptr, -1);
    // Takes over the floating parameters, so they are not freed here. Without a callback the call
    // does not wait, and a refusal by the service goes unnoticed.
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", parameters, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
    g_object_unref(bus);
}

std::optional<CommandResult> NotificationPlugin::run(std::string_view command,
                                                     const nlohmann::json& args) {
    // Answered without asking the desktop, so "granted" does not promise that a notification will
    // appear.
    if (command == "is_permission_granted") {
        return nlohmann::json(true);
    }
    if (command == "request_permission") {
        return nlohmann::json("granted");
    }
    if (command != "notify") {
        return std::nullopt;
    }
    // The page sends {"options": {"title", "body"}}; the fields may also come directly.
    const auto& options = args.is_object() && args.contains("options") ? args.at("options") : args;
    // A missing or non-string field becomes empty text: {"title": 5} still notifies, with both
    // texts empty.
    const auto text = [&](const char* key) {
        return options.is_object() && options.contains(key) && options.at(key).is_string()
                   ? options.at(key).get<std::string>()
                   : std::string();
    };
    notifier_.notify(text("title"), text("body"));
    return nlohmann::json(nullptr);
}

bool ProcessPlugin::invoke(std::string_view command, const nlohmann::json&,
                           const Responder& responder) {
    if (command != "restart") {
        return false;
    }
    // The reply goes first, because the restart may end the program before a later one could
    // leave.
    responder.send(std::string("null"));
    request_restart_();
    return true;
}

bool EndToEndPlugin::enabled() {
    const char* value = std::getenv("ZORVANE_E2E_COMMANDS");
    // Exactly "1" enables it; "true" or an unset variable does not.
    return value != nullptr && std::string_view(value) == "1";
}

std::optional<CommandResult> EndToEndPlugin::run(std::string_view command,
                                                 const nlohmann::json& args) {
    if (command != "progress") {
        return std::nullopt;
    }
    auto channel = channel_argument(hub_, args, "onProgress");
    if (!channel) {
        return std::unexpected(std::string("missing channel argument `onProgress`"));
    }
    // Sends {"step":1} to {"step":3}, all before "done" is returned.
    for (int step = 1; step <= 3; ++step) {
        channel->send({{"step", step}});
    }
    return nlohmann::json("done");
}

}  // namespace zorvane::platform
