// GIO loaded on first use. The headless program and the shell link these definitions of
// the few GIO and GLib functions the desktop opener and notifier call, instead of the
// libraries: GIO, GObject, GLib and what they bring (libmount, libselinux, libblkid,
// libffi) are mapped the first time a file is revealed, a link opened or a notice shown,
// not at every start. A `zorvane call` never loads them.
//
// Each function forwards to the library's own, found by dlsym once (any thread). When GIO
// cannot be loaded, the calls fail as they do without a desktop session: no bus, no URI,
// FALSE without an error (the callers say "unknown error"), and nothing freed.
#include <dlfcn.h>

#include <cstdarg>
#include <cstddef>

#include "src/platform/on_demand_library.h"

// The definitions stay inside the program: a library loaded with it (the window's GTK) or
// later binds to GLib's own functions, never to these.
#pragma GCC visibility push(hidden)
#include <gio/gio.h>

namespace {

using zorvane::platform::find_library_function;

struct GioFunctions {
    GDBusConnection* (*bus_get_sync)(GBusType, GCancellable*, GError**) = nullptr;
    void (*clear_error)(GError**) = nullptr;
    void (*dbus_connection_call)(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant*, const GVariantType*, GDBusCallFlags,
                                 gint, GCancellable*, GAsyncReadyCallback, gpointer) = nullptr;
    GVariant* (*dbus_connection_call_sync)(GDBusConnection*, const gchar*, const gchar*,
                                           const gchar*, const gchar*, GVariant*,
                                           const GVariantType*, GDBusCallFlags, gint,
                                           GCancellable*, GError**) = nullptr;
    void (*object_unref)(gpointer) = nullptr;
    GVariant* (*variant_new_va)(const gchar*, const gchar**, va_list*) = nullptr;
    void (*variant_unref)(GVariant*) = nullptr;
    gboolean (*app_info_launch_default_for_uri)(const char*, GAppLaunchContext*,
                                                GError**) = nullptr;
    gchar* (*filename_to_uri)(const gchar*, const gchar*, GError**) = nullptr;
    void (*free)(gpointer) = nullptr;
    bool loaded = false;
};

GioFunctions load_gio() {
    GioFunctions functions;
    // Never closed: GLib cannot be unloaded once its types are registered. GIO brings
    // GObject and GLib, whose functions are found through it.
    void* library = zorvane::platform::open_on_demand_library("libgio-2.0.so.0");
    if (library == nullptr) {
        return functions;
    }
    functions.loaded =
        find_library_function(library, "g_bus_get_sync", functions.bus_get_sync) &&
        find_library_function(library, "g_clear_error", functions.clear_error) &&
        find_library_function(library, "g_dbus_connection_call", functions.dbus_connection_call) &&
        find_library_function(library, "g_dbus_connection_call_sync", functions.dbus_connection_call_sync) &&
        find_library_function(library, "g_object_unref", functions.object_unref) &&
        find_library_function(library, "g_variant_new_va", functions.variant_new_va) &&
        find_library_function(library, "g_variant_unref", functions.variant_unref) &&
        find_library_function(library, "g_app_info_launch_default_for_uri",
                    functions.app_info_launch_default_for_uri) &&
        find_library_function(library, "g_filename_to_uri", functions.filename_to_uri) &&
        find_library_function(library, "g_free", functions.free);
    return functions;
}

const GioFunctions& gio_functions() {
    static const GioFunctions functions = load_gio();
    return functions;
}

}  // namespace

extern "C" {

GDBusConnection* g_bus_get_sync(GBusType bus_type, GCancellable* cancellable, GError** error) {
    const auto& gio = gio_functions();
    return gio.loaded ? gio.bus_get_sync(bus_type, cancellable, error) : nullptr;
}

void(g_clear_error)(GError** error) {
    const auto& gio = gio_functions();
    if (gio.loaded) {
        gio.clear_error(error);
    }
}

void g_dbus_connection_call(GDBusConnection* connection, const gchar* bus_name,
                            const gchar* object_path, const gchar* interface_name,
                            const gchar* method_name, GVariant* parameters,
                            const GVariantType* reply_type, GDBusCallFlags flags,
                            gint timeout_msec, GCancellable* cancellable,
                            GAsyncReadyCallback callback, gpointer user_data) {
    const auto& gio = gio_functions();
    if (gio.loaded) {
        gio.dbus_connection_call(connection, bus_name, object_path, interface_name, method_name,
                                 parameters, reply_type, flags, timeout_msec, cancellable,
                                 callback, user_data);
    }
}

GVariant* g_dbus_connection_call_sync(GDBusConnection* connection, const gchar* bus_name,
                                      const gchar* object_path, const gchar* interface_name,
                                      const gchar* method_name, GVariant* parameters,
                                      const GVariantType* reply_type, GDBusCallFlags flags,
                                      gint timeout_msec, GCancellable* cancellable,
                                      GError** error) {
    const auto& gio = gio_functions();
    return gio.loaded ? gio.dbus_connection_call_sync(connection, bus_name, object_path,
                                                      interface_name, method_name, parameters,
                                                      reply_type, flags, timeout_msec,
                                                      cancellable, error)
                      : nullptr;
}

void(g_object_unref)(gpointer object) {
    const auto& gio = gio_functions();
    if (gio.loaded) {
        gio.object_unref(object);
    }
}

GVariant*(g_variant_new)(const gchar* format_string, ...) {
    const auto& gio = gio_functions();
    if (!gio.loaded) {
        return nullptr;
    }
    va_list arguments;
    va_start(arguments, format_string);
    GVariant* value = gio.variant_new_va(format_string, nullptr, &arguments);
    va_end(arguments);
    return value;
}

void(g_variant_unref)(GVariant* value) {
    const auto& gio = gio_functions();
    if (gio.loaded) {
        gio.variant_unref(value);
    }
}

gboolean g_app_info_launch_default_for_uri(const char* uri, GAppLaunchContext* context,
                                           GError** error) {
    const auto& gio = gio_functions();
    return gio.loaded ? gio.app_info_launch_default_for_uri(uri, context, error) : FALSE;
}

gchar* g_filename_to_uri(const gchar* filename, const gchar* hostname, GError** error) {
    const auto& gio = gio_functions();
    return gio.loaded ? gio.filename_to_uri(filename, hostname, error) : nullptr;
}

void(g_free)(gpointer memory) {
    const auto& gio = gio_functions();
    if (gio.loaded) {
        gio.free(memory);
    }
}

}  // extern "C"

#pragma GCC visibility pop
