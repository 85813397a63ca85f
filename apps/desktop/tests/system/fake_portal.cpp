// Test helper: a desktop portal that answers only the colour scheme. It owns
// org.freedesktop.portal.Desktop on the session bus, answers Settings.Read and ReadOne for
// "org.freedesktop.appearance" "color-scheme" (1 dark, 2 light, 0 no preference; the first
// argument, 0 when absent), and changes it on SIGUSR1 (to light) and SIGUSR2 (to dark), announcing
// each change with SettingChanged. Prints "ready" once it owns the name; ends on SIGTERM.
#include <dbus/dbus.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Serves one desktop setting over the session bus and lets signals change it. The value in scheme
// is read by on_message for replies and by announce for the change signal, both through
// append_scheme. A signal handler only leaves its wish in requested; the loop in main picks it up,
// updates scheme and then announces it, so all bus work stays outside the handler.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
dbus_uint32_t scheme = 0;
// The scheme value waiting to be applied, with 0 for none; two signals that arrive before the loop
// looks leave only the later one.
volatile sig_atomic_t requested = 0;

// Only stores a flag, because libdbus calls may not be made from a signal handler.
void on_signal(int signal) { requested = signal == SIGUSR1 ? 2 : 1; }

// Nests the value by recursion: wraps 2 gives a variant holding a variant holding the number,
// wraps 1 a single variant. Each level's signature must name what it contains, hence "v" outside
// and "u" innermost.
void append_scheme(DBusMessageIter* iter, int wraps) {
    DBusMessageIter variant;
    dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, wraps > 1 ? "v" : "u", &variant);
    if (wraps > 1) append_scheme(&variant, wraps - 1);
    else dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &scheme);
    dbus_message_iter_close_container(iter, &variant);
}

DBusHandlerResult on_message(DBusConnection* bus, DBusMessage* message, void*) {
    const bool read = dbus_message_is_method_call(message, kInterface, "Read");
    const bool read_one = dbus_message_is_method_call(message, kInterface, "ReadOne");
    if (!read && !read_one) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* ns = nullptr;
    const char* key = nullptr;
    DBusMessage* reply = nullptr;
    // The parse comes first so that strcmp never sees the null pointers left by wrong arguments;
    // those calls get the NotFound error too.
    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID) &&
        std::strcmp(ns, "org.freedesktop.appearance") == 0 && std::strcmp(key, "color-scheme") == 0) {
        reply = dbus_message_new_method_return(message);
        DBusMessageIter iter;
        dbus_message_iter_init_append(reply, &iter);
        append_scheme(&iter, read ? 2 : 1);  // Read wraps the value twice
    } else {
        reply = dbus_message_new_error(message, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
    }
    dbus_connection_send(bus, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

void announce(DBusConnection* bus) {
    DBusMessage* signal = dbus_message_new_signal(kPath, kInterface, "SettingChanged");
    const char* ns = "org.freedesktop.appearance";
    const char* key = "color-scheme";
    DBusMessageIter iter;
    dbus_message_iter_init_append(signal, &iter);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &ns);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &key);
    append_scheme(&iter, 1);
    dbus_connection_send(bus, signal, nullptr);
    dbus_message_unref(signal);
    dbus_connection_flush(bus);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) scheme = static_cast<dbus_uint32_t>(std::atoi(argv[1]));
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get(DBUS_BUS_SESSION, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", error.message);
        return 1;
    }
    if (dbus_bus_request_name(bus, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "cannot own the portal name\n");
        return 1;
    }
    dbus_connection_add_filter(bus, on_message, nullptr, nullptr);
    // The handlers are in place before "ready" is printed, since the default action of both
    // signals would end the process.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGUSR2, &action, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        // The 50 ms limit bounds how long a requested change waits when the bus is quiet.
        dbus_connection_read_write_dispatch(bus, 50);
        if (requested) {
            scheme = static_cast<dbus_uint32_t>(requested);
            requested = 0;
            announce(bus);
        }
    }
}
