/*
 * Puts a notification on the desktop by calling Notify on the session bus. tell_desktop connects
 * and queues the call, then returns; on_sent later receives the reply through the main loop.
 * Failures at either stage end as a warning in the log, and the caller gets no result.
 */
#include "notifications/desktop_notice.hpp"

#include <gio/gio.h>

#include <string>

#include "platform/gobject/gobject.hpp"
#include "platform/log/log.hpp"
#include "zeduv_data/log_targets.hpp"

namespace zeduv_lib::notifications {

namespace {

namespace gobject = platform::gobject;

constexpr std::string_view kTarget = zeduv_data::log_targets::kApp;

// Finishing the call is what yields either the reply or the error. The reply's notification number
// is not kept.
void on_sent(GObject* source, GAsyncResult* result, gpointer) {
    gobject::Error error;
    const gobject::Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    if (reply) return;
    platform::log::warn(kTarget, "no desktop notification shown: {}", error.message_or("unknown error"));
}

}  // namespace

void tell_desktop(std::string_view summary, std::string_view body) {
    // Owned copies, because a string_view need not end in a null character and the call below
    // needs C strings.
    const std::string summary_text(summary);
    const std::string body_text(body);
    gobject::Error error;
    const auto bus = gobject::Bus::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) {
        platform::log::warn(kTarget, "no desktop notification shown: {}", error.message_or("no session bus"));
        return;
    }
    // Lives on the stack; g_variant_new consumes its contents when the message is built, so it
    // needs no clearing.
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("com.zeduv.app"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    g_dbus_connection_call(bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", "Zeduv", 0u, "com.zeduv.app", summary_text.c_str(),
                                         body_text.c_str(), nullptr, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &on_sent, nullptr);
}

}  // namespace zeduv_lib::notifications
