/*
 * Turns a path into a file URI and asks the file manager over D-Bus to show it, falling back to
 * GIO's default application for the parent folder. The D-Bus attempt drops its error text, since
 * the fallback's result is what the caller then receives.
 */
#include "src/platform/desktop_opener.h"

#include <cstdlib>
#include <memory>

#include <gio/gio.h>

namespace zorvane::platform {
namespace {

// Takes ownership of the error: the message is copied before the error is freed, and the caller's
// own pointer must not be used again.
std::string take_error(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

std::expected<void, std::string> launch_default(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        return std::unexpected(take_error(error));
    }
    return {};
}

std::string file_uri(const std::filesystem::path& path) {
    std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr),
                                                  g_free);
    // A path GLib cannot convert, such as a relative one, becomes an empty string, which
    // reveal_file tests for.
    return uri ? std::string(uri.get()) : std::string();
}

bool show_in_file_manager(const std::string& uri) {
    // Without this variable the fallback runs at once, and GIO does not try to find or launch a
    // bus.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        return false;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // The "^as" format reads the array up to its null entry.
    const char* uris[] = {uri.c_str(), nullptr};
    // Blocks the calling thread for up to 5000 ms.
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (answer == nullptr) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(answer);
    return true;
}

}  // namespace

std::expected<void, std::string> DesktopOpener::reveal_file(const std::filesystem::path& file) {
    const auto uri = file_uri(file);
    if (uri.empty()) {
        return std::unexpected("cannot name " + file.string() + " as a file address");
    }
    if (show_in_file_manager(uri)) {
        return {};
    }
    return launch_default(file_uri(file.parent_path()));
}

std::expected<void, std::string> DesktopOpener::open_url(std::string_view url) {
    return launch_default(std::string(url));
}

}  // namespace zorvane::platform
