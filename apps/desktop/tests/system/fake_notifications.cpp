// Test helper: a notification server. It owns org.freedesktop.Notifications on the session bus,
// answers Notify with a new id and prints each notification as one line of JSON to standard
// output: {"app":…,"icon":…,"summary":…,"body":…}. Prints "ready" once it owns the name; ends on
// SIGTERM.
#include <dbus/dbus.h>

#include <cstdio>
#include <string>

namespace {

// Answers notification calls on the session bus and reports each one on standard output. After
// taking the name, main stays in a dispatch loop that hands every incoming message to on_message,
// which prints a Notify call as JSON and then replies to it. Everything runs on one thread, so
// last_id needs no lock.
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Raised before use, so the first notification gets 1 and the second 2.
dbus_uint32_t last_id = 0;

std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        // Where char is signed, the bytes of a UTF-8 letter are negative and would pass the test
        // for control characters; the cast keeps them above 0x20.
        const auto byte = static_cast<unsigned char>(*c);
        if (*c == '"' || *c == '\\') {
            out += '\\';
            out += *c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += *c;
        }
    }
    return out + "\"";
}

DBusHandlerResult on_message(DBusConnection* bus, DBusMessage* message, void*) {
    if (!dbus_message_is_method_call(message, kInterface, "Notify")) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    DBusMessageIter args;
    // Slot 1 stays unused because a number stands there; the empty defaults cover arguments that
    // are absent.
    const char* texts[5] = {"", "", "", "", ""};  // app, (replaces id), icon, summary, body
    if (dbus_message_iter_init(message, &args)) {
        for (int i = 0; i < 5; ++i) {
            // Reading a value of another type into a char pointer would corrupt it, so such
            // arguments are stepped over.
            if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING)
                dbus_message_iter_get_basic(&args, &texts[i]);
            if (!dbus_message_iter_next(&args)) break;
        }
    }
    std::printf("{\"app\":%s,\"icon\":%s,\"summary\":%s,\"body\":%s}\n", quoted(texts[0]).c_str(),
                quoted(texts[2]).c_str(), quoted(texts[3]).c_str(), quoted(texts[4]).c_str());
    // Output to a pipe is buffered in blocks; without the flush a reader would wait for the line.
    std::fflush(stdout);
    DBusMessage* reply = dbus_message_new_method_return(message);
    ++last_id;
    dbus_message_append_args(reply, DBUS_TYPE_UINT32, &last_id, DBUS_TYPE_INVALID);
    dbus_connection_send(bus, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

}  // namespace

int main() {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get(DBUS_BUS_SESSION, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", error.message);
        return 1;
    }
    if (dbus_bus_request_name(bus, kInterface, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "cannot own the notifications name\n");
        return 1;
    }
    dbus_connection_add_filter(bus, on_message, nullptr, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    while (dbus_connection_read_write_dispatch(bus, -1)) {
    }
    return 0;
}
