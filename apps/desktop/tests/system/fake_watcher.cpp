// Test helper: a stand-in desktop panel. It owns org.kde.StatusNotifierWatcher on the session bus,
// takes the registration of status notifier items as a panel's watcher does, and answers commands
// on standard input, one line each, with one line of JSON on standard output:
//   item            the registered item: {"service", "path", "properties": {...}} (all of the item's
//                   org.kde.StatusNotifierItem properties), or {"error"} when none registered yet
//   layout          the item's menu from com.canonical.dbusmenu GetLayout, as nested arrays
//                   [revision, [id, {properties}, [children…]]], or {"error"}
//   click <id>      sends the menu item <id> the event "clicked", as a panel does: {"clicked": id}
// Prints "ready" once it owns the name; ends on end of input or SIGTERM.
#include <dbus/dbus.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Plays the watcher side of the tray protocol and lets a test question the registered item. Calls
// from the bus reach on_message, which records the item in item_service and item_path and answers
// the watcher's own properties. Lines from standard input reach command, which calls that recorded
// item over the same connection and turns the reply into JSON with to_json. Both paths run in turn
// on the single loop in main, so the shared strings need no lock, and a command gets an error
// until an item has registered.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// Set together by a registration, a later one replacing the earlier. An empty service means that
// no item has registered.
std::string item_service;
std::string item_path;
// Written by the SIGTERM handler and checked once per pass of the main loop.
volatile sig_atomic_t stopping = 0;

std::string quote(const char* s) {
    std::string out = "\"";
    // Read as unsigned so that UTF-8 bytes from 0x80 up are copied unchanged instead of counting
    // as control characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        switch (*p) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (*p < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", *p);
                    out += buf;
                } else {
                    out += static_cast<char>(*p);
                }
        }
    }
    return out + "\"";
}

// Any D-Bus value as JSON: dictionaries as objects, arrays and structures as arrays, variants as
// their content, byte arrays as arrays of numbers.
std::string to_json(DBusMessageIter* it) {
    // Reads the value under the iterator without moving it on; stepping to the next value is the
    // caller's part. Containers are handled by recursion on an inner iterator.
    const int type = dbus_message_iter_get_arg_type(it);
    switch (type) {
        case DBUS_TYPE_STRING:
        case DBUS_TYPE_OBJECT_PATH:
        case DBUS_TYPE_SIGNATURE: {
            // The pointer refers to memory inside the message, so the text is copied by quote
            // while the message is still alive.
            const char* s = nullptr;
            dbus_message_iter_get_basic(it, &s);
            return quote(s);
        }
        case DBUS_TYPE_BOOLEAN: {
            dbus_bool_t b = 0;
            dbus_message_iter_get_basic(it, &b);
            return b ? "true" : "false";
        }
        case DBUS_TYPE_BYTE: {
            unsigned char v = 0;
            dbus_message_iter_get_basic(it, &v);
            return std::to_string(v);
        }
        case DBUS_TYPE_INT16: {
            dbus_int16_t v;
            dbus_message_iter_get_basic(it, &v);
            return std::to_string(v);
        }
        case DBUS_TYPE_UINT16: {
            dbus_uint16_t v;
            dbus_message_iter_get_basic(it, &v);
            return std::to_string(v);
        }
        case DBUS_TYPE_INT32: {
            dbus_int32_t v;
            dbus_message_iter_get_basic(it, &v);
            return std::to_string(v);
        }
        case DBUS_TYPE_UINT32: {
            dbus_uint32_t v;
            dbus_message_iter_get_basic(it, &v);
            return std::to_string(v);
        }
        case DBUS_TYPE_INT64: {
            dbus_int64_t v;
            dbus_message_iter_get_basic(it, &v);
            return std::to_string(v);
        }
        case DBUS_TYPE_UINT64: {
            dbus_uint64_t v;
            dbus_message_iter_get_basic(it, &v);
            return std::to_string(v);
        }
        // std::to_string writes six decimals, so 0.5 comes out as 0.500000.
        case DBUS_TYPE_DOUBLE: {
            double v;
            dbus_message_iter_get_basic(it, &v);
            return std::to_string(v);
        }
        case DBUS_TYPE_VARIANT: {
            DBusMessageIter inner;
            dbus_message_iter_recurse(it, &inner);
            return to_json(&inner);
        }
        case DBUS_TYPE_ARRAY: {
            DBusMessageIter inner;
            dbus_message_iter_recurse(it, &inner);
            // The element type is asked of the array itself, not of its first entry, so that an
            // empty dictionary still prints as {} and not as [].
            const bool dict = dbus_message_iter_get_element_type(it) == DBUS_TYPE_DICT_ENTRY;
            std::string out = dict ? "{" : "[";
            bool first = true;
            while (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INVALID) {
                if (!first) out += ",";
                first = false;
                if (dict) {
                    DBusMessageIter entry;
                    dbus_message_iter_recurse(&inner, &entry);
                    std::string key = to_json(&entry);
                    // JSON allows only strings as keys, so a numeric key such as 5 becomes "5"; a
                    // string key already has its quotes.
                    if (key.empty() || key[0] != '"') key = "\"" + key + "\"";
                    // An entry holds the key and then the value, so one step leads from the first
                    // to the second.
                    dbus_message_iter_next(&entry);
                    out += key + ":" + to_json(&entry);
                } else {
                    out += to_json(&inner);
                }
                dbus_message_iter_next(&inner);
            }
            return out + (dict ? "}" : "]");
        }
        // Members keep their order. A menu node made of an id, a dictionary and an array of
        // children therefore prints as [id,{…},[…]], with the children nested the same way.
        case DBUS_TYPE_STRUCT:
        case DBUS_TYPE_DICT_ENTRY: {
            DBusMessageIter inner;
            dbus_message_iter_recurse(it, &inner);
            std::string out = "[";
            bool first = true;
            while (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INVALID) {
                if (!first) out += ",";
                first = false;
                out += to_json(&inner);
                dbus_message_iter_next(&inner);
            }
            return out + "]";
        }
        // Reached for types without a case above and for an iterator that has no value.
        default: return "null";
    }
}

// The type, the signature and the value behind the pointer must agree, for example DBUS_TYPE_INT32
// with "i" and a dbus_int32_t; libdbus reads the value according to the type.
void append_variant(DBusMessageIter* iter, int type, const char* signature, const void* value) {
    DBusMessageIter variant;
    dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(iter, &variant);
}

// Builds a variant holding an array of strings, with one entry at most. Without an item the array
// is still opened and closed, so the property keeps its type and is merely empty.
void append_items(DBusMessageIter* iter) {
    DBusMessageIter variant, array;
    dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, "as", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &array);
    if (!item_service.empty()) {
        // Service and path are joined without a separator, since the path brings its own slash:
        // ":1.42" and "/StatusNotifierItem" give ":1.42/StatusNotifierItem".
        std::string entry = item_service + item_path;
        const char* s = entry.c_str();
        dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &s);
    }
    // Containers must be closed from the inside out, the array before the variant around it.
    dbus_message_iter_close_container(&variant, &array);
    dbus_message_iter_close_container(iter, &variant);
}

// The watcher's own properties.
bool append_property(DBusMessageIter* iter, const char* name) {
    // For an unknown name nothing is appended and false is returned, so the caller can drop its
    // message and send an error.
    static const dbus_bool_t yes = 1;
    static const dbus_int32_t version = 0;
    if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) {
        append_variant(iter, DBUS_TYPE_BOOLEAN, "b", &yes);
    } else if (std::strcmp(name, "ProtocolVersion") == 0) {
        append_variant(iter, DBUS_TYPE_INT32, "i", &version);
    } else if (std::strcmp(name, "RegisteredStatusNotifierItems") == 0) {
        append_items(iter);
    } else {
        return false;
    }
    return true;
}

// Takes over the caller's reference: the connection holds its own while the message is queued, so
// the message must not be used afterwards. Signals are sent through here as well.
void reply(DBusConnection* bus, DBusMessage* reply_message) {
    dbus_connection_send(bus, reply_message, nullptr);
    dbus_message_unref(reply_message);
}

DBusHandlerResult on_message(DBusConnection* bus, DBusMessage* message, void*) {
    // Signals and other messages are left to libdbus; only method calls are answered here.
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    if (dbus_message_is_method_call(message, kWatcher, "RegisterStatusNotifierItem")) {
        const char* service = nullptr;
        if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID)) {
            reply(bus, dbus_message_new_error(message, DBUS_ERROR_INVALID_ARGS, "expected a service"));
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        // An item names itself by its object path (on the caller's connection) or by a bus name.
        if (service[0] == '/') {
            // The sender is the caller's unique bus name. It is copied into the string, because
            // the message does not outlive its handling.
            item_service = dbus_message_get_sender(message);
            item_path = service;
        } else {
            item_service = service;
            item_path = "/StatusNotifierItem";
        }
        // The reply goes out ahead of the signal, so the caller sees its registration accepted
        // before the announcement.
        reply(bus, dbus_message_new_method_return(message));
        DBusMessage* signal =
            dbus_message_new_signal("/StatusNotifierWatcher", kWatcher, "StatusNotifierItemRegistered");
        std::string entry = item_service + item_path;
        const char* s = entry.c_str();
        dbus_message_append_args(signal, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID);
        reply(bus, signal);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    // Nothing is recorded for a host, since IsStatusNotifierHostRegistered is answered with true
    // in any case.
    if (dbus_message_is_method_call(message, kWatcher, "RegisterStatusNotifierHost")) {
        reply(bus, dbus_message_new_method_return(message));
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (dbus_message_is_method_call(message, kProperties, "Get")) {
        const char* iface = nullptr;
        const char* name = nullptr;
        // The result is not checked here: if the arguments do not fit, name stays null and the
        // test below turns the call into an error. The interface is read but not compared.
        dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        DBusMessage* r = dbus_message_new_method_return(message);
        DBusMessageIter iter;
        dbus_message_iter_init_append(r, &iter);
        if (!name || !append_property(&iter, name)) {
            dbus_message_unref(r);
            r = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
        }
        reply(bus, r);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (dbus_message_is_method_call(message, kProperties, "GetAll")) {
        DBusMessage* r = dbus_message_new_method_return(message);
        DBusMessageIter iter, dict;
        dbus_message_iter_init_append(r, &iter);
        // The reply is a dictionary from names to variants; append_property supplies the variant
        // that each entry needs after its name.
        dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &dict);
        for (const char* name :
             {"IsStatusNotifierHostRegistered", "ProtocolVersion", "RegisteredStatusNotifierItems"}) {
            DBusMessageIter entry;
            // A dictionary entry takes no signature of its own, as the array around it has already
            // fixed it.
            dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
            append_property(&entry, name);
            dbus_message_iter_close_container(&dict, &entry);
        }
        dbus_message_iter_close_container(&iter, &dict);
        reply(bus, r);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (dbus_message_is_method_call(message, "org.freedesktop.DBus.Introspectable", "Introspect")) {
        static const char* xml =
            "<node><interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg type=\"s\" direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierHostRegistered\"/>"
            "</interface></node>";
        DBusMessage* r = dbus_message_new_method_return(message);
        dbus_message_append_args(r, DBUS_TYPE_STRING, &xml, DBUS_TYPE_INVALID);
        reply(bus, r);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// Calls the item and answers the reply's first value as JSON, or {"error"}.
std::string call_item(DBusConnection* bus, DBusMessage* call) {
    // Takes over the reference to the call. A successful reply becomes an array of all its values,
    // such as ["/MenuBar"], so callers can tell it from an error by the first character.
    DBusError error;
    dbus_error_init(&error);
    // Waits up to five seconds. Messages that arrive meanwhile are queued and reach on_message
    // only when the main loop dispatches again.
    DBusMessage* r = dbus_connection_send_with_reply_and_block(bus, call, 5000, &error);
    dbus_message_unref(call);
    if (!r) {
        std::string out = "{\"error\":" + quote(error.message ? error.message : "call failed") + "}";
        dbus_error_free(&error);
        return out;
    }
    DBusMessageIter iter;
    std::string out = "[";
    // False for a reply without values, which leaves the answer as [].
    if (dbus_message_iter_init(r, &iter)) {
        bool first = true;
        do {
            if (!first) out += ",";
            first = false;
            out += to_json(&iter);
        } while (dbus_message_iter_next(&iter));
    }
    dbus_message_unref(r);
    return out + "]";
}

// Asks the item for its Menu property and strips the JSON around the path; an empty result stands
// for a failed call or an unsuitable answer.
std::string menu_path(DBusConnection* bus) {
    DBusMessage* call = dbus_message_new_method_call(item_service.c_str(), item_path.c_str(), kProperties, "Get");
    const char* iface = kItemInterface;
    const char* name = "Menu";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    std::string answer = call_item(bus, call);  // ["/path"]
    // An error starts with { and a value that is not text lacks the quote, so both fail here. The
    // length test also keeps the subtraction below from wrapping.
    if (answer.size() < 4 || answer[0] != '[' || answer[1] != '"') return {};
    // Drops two characters at each end: ["/MenuBar"] has 12, so the 8 from position 2 on are kept,
    // /MenuBar.
    return answer.substr(2, answer.size() - 4);
}

std::string command(DBusConnection* bus, const std::string& line) {
    // Every call below is addressed to item_service, so this check has to come first, whatever the
    // verb.
    if (item_service.empty()) return "{\"error\":\"no item registered\"}";
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "item") {
        DBusMessage* call =
            dbus_message_new_method_call(item_service.c_str(), item_path.c_str(), kProperties, "GetAll");
        const char* iface = kItemInterface;
        dbus_message_append_args(call, DBUS_TYPE_STRING, &iface, DBUS_TYPE_INVALID);
        std::string props = call_item(bus, call);
        // rfind from position 0 can match only at the start, which makes this a test for a prefix.
        if (props.rfind("{\"error\"", 0) == 0) return props;
        // The reply holds a single dictionary, so removing the outer brackets turns [{…}] into the
        // object wanted for "properties".
        return "{\"service\":" + quote(item_service.c_str()) + ",\"path\":" + quote(item_path.c_str()) +
               ",\"properties\":" + props.substr(1, props.size() - 2) + "}";
    }
    // Asked anew for each command, so a changed menu path is followed. An unknown verb passes
    // through here too and hears about a missing menu first.
    const std::string menu = menu_path(bus);
    if (menu.empty()) return "{\"error\":\"the item has no menu\"}";
    if (verb == "layout") {
        DBusMessage* call =
            dbus_message_new_method_call(item_service.c_str(), menu.c_str(), kMenuInterface, "GetLayout");
        // Parent 0 is the root of the menu and depth -1 asks for all levels below it.
        dbus_int32_t parent = 0;
        dbus_int32_t depth = -1;
        DBusMessageIter iter, names;
        dbus_message_iter_init_append(call, &iter);
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &parent);
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &depth);
        // The empty list asks for all properties. It must still be written, or the call would lack
        // its third argument.
        dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "s", &names);
        dbus_message_iter_close_container(&iter, &names);
        return call_item(bus, call);
    }
    if (verb == "click") {
        // A bare "click" leaves -1 in place, while text that is not a number makes the id 0.
        dbus_int32_t id = -1;
        in >> id;
        DBusMessage* call = dbus_message_new_method_call(item_service.c_str(), menu.c_str(), kMenuInterface, "Event");
        const char* event = "clicked";
        const dbus_int32_t data = 0;
        const dbus_uint32_t timestamp = static_cast<dbus_uint32_t>(std::time(nullptr));
        DBusMessageIter iter;
        dbus_message_iter_init_append(call, &iter);
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &id);
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &event);
        // The event's data is a required argument; "clicked" has nothing to pass, so a variant
        // holding 0 fills the place.
        append_variant(&iter, DBUS_TYPE_INT32, "i", &data);
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &timestamp);
        std::string answer = call_item(bus, call);
        // The id is confirmed only after the item has replied to the event.
        if (answer.rfind("{\"error\"", 0) == 0) return answer;
        return "{\"clicked\":" + std::to_string(id) + "}";
    }
    return "{\"error\":" + quote(("unknown command " + verb).c_str()) + "}";
}

}  // namespace

int main() {
    // The handler just sets the flag; the loop then leaves by itself on its next check.
    signal(SIGTERM, [](int) { stopping = 1; });
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get(DBUS_BUS_SESSION, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", error.message);
        return 1;
    }
    // Added before the name is requested, so an item that registers as soon as the name appears
    // finds its handler.
    dbus_connection_add_filter(bus, on_message, nullptr, nullptr);
    if (dbus_bus_request_name(bus, kWatcher, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "cannot own the watcher name\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    // Keeps the unfinished end of the input between reads, as a read may stop in the middle of a
    // line.
    std::string pending;
    while (!stopping) {
        // Serves the bus for at most 20 ms when it is quiet and then looks at the input, so
        // neither side holds up the other for long.
        dbus_connection_read_write_dispatch(bus, 20);
        pollfd in{STDIN_FILENO, POLLIN, 0};
        // A zero timeout only asks whether input is there; waiting here would leave calls from the
        // bus unanswered.
        if (poll(&in, 1, 0) <= 0) continue;
        char buf[4096];
        // Read straight from the descriptor, because a buffered stream could hold lines that poll
        // no longer reports.
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        // At end of input the loop ends, and a last line without a newline goes unanswered.
        if (n <= 0) break;
        pending.append(buf, static_cast<std::size_t>(n));
        // One read may bring several commands, answered in order: "item\nlay" runs item and keeps
        // "lay" for the next read.
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            std::printf("%s\n", command(bus, line).c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
