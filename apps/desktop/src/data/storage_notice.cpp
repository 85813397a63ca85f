#include "data/storage_notice.hpp"

#include <gio/gio.h>

#include "platform/log/log.hpp"
#include "zeduv_data/log_targets.hpp"

namespace zeduv_lib::data {

namespace {

constexpr std::string_view kTarget = zeduv_data::log_targets::kApp;

void on_sent(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    platform::log::warn(kTarget, "no desktop notification shown: {}", error ? error->message : "unknown error");
    if (error) g_error_free(error);
}

}  // namespace

StorageNotice storage_notice(const zeduv_data::data::StorageTrouble& trouble) {
    using Kind = zeduv_data::data::StorageTrouble::Kind;
    if (trouble.kind == Kind::Damaged)
        return {"Zeduv's database was damaged",
                "Zeduv started with a new one, so presets, playlists and statistics begin again. The damaged file "
                "was kept as " +
                    trouble.set_aside.filename().string() + "."};
    if (trouble.in_memory)
        return {"The disk is full",
                "Zeduv can't open its database until there is room on the disk. Sessions still play with the "
                "built-in presets, but they aren't recorded and library changes can't be saved."};
    return {"The disk is full",
            "Zeduv can't record sessions until there is room on the disk. Sessions still play, and the ones you "
            "finish are recorded once there is room again."};
}

void tell_user(const StorageNotice& notice) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        platform::log::warn(kTarget, "no desktop notification shown: {}", error ? error->message : "no session bus");
        if (error) g_error_free(error);
        return;
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("com.zeduv.app"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", "Zeduv", 0u, "com.zeduv.app", notice.summary.c_str(),
                                         notice.body.c_str(), nullptr, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &on_sent, nullptr);
    g_object_unref(bus);
}

}  // namespace zeduv_lib::data
