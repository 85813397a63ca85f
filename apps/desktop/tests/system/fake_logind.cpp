// Test helper: a stand-in for logind's sleep signal. It owns org.freedesktop.login1 on the bus
// named by DBUS_SYSTEM_BUS_ADDRESS and, for each line of standard input, sends the signal
// org.freedesktop.login1.Manager.PrepareForSleep from /org/freedesktop/login1: "sleep" with true,
// "wake" with false, answering "sent" once it has gone out. Prints "ready" once it owns the name;
// ends on end of input.
#include <dbus/dbus.h>

#include <cstdio>
#include <iostream>
#include <string>

int main() {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (!bus) {
        std::fprintf(stderr, "fake_logind: %s\n", error.message);
        return 1;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    if (dbus_bus_request_name(bus, "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "fake_logind: cannot own org.freedesktop.login1\n");
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line != "sleep" && line != "wake") continue;
        DBusMessage* signal =
            dbus_message_new_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        dbus_bool_t going = line == "sleep";
        dbus_message_append_args(signal, DBUS_TYPE_BOOLEAN, &going, DBUS_TYPE_INVALID);
        dbus_connection_send(bus, signal, nullptr);
        dbus_connection_flush(bus);
        dbus_message_unref(signal);
        std::cout << "sent" << std::endl;
    }
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return 0;
}
