// The shell's own services for the pages, as one table of "plugin:" keys. This table is the one
// list of built-in keys a window can be granted.
#include "app_impl.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/page_interface.hpp"

#include <algorithm>
#include <array>

namespace platform::shell {

namespace {

using Body = void (*)(App::Impl& app, Window::Impl& window, Invoke& call);

// Compared with std::string::size, so it counts UTF-8 bytes, not characters. The refusal text in
// keep_notes repeats the number and has to change with it.
constexpr std::size_t kNotesLimit = 16384;

// A plain function pointer lets the table be constexpr; lambdas without captures convert to it.
struct Builtin {
    std::string_view key;
    Body body;
};

void resolve_null(Invoke& call) { call.responder.resolve(nullptr); }

// One listener ({event, handler}), or the listeners a page set up at once ({listeners: [...]}):
// what was held for any of them then goes in the order it was sent.
void listen(App::Impl&, Window::Impl& w, Invoke& call) {
    if (call.args.is_object() && call.args.contains("listeners")) {
        const nlohmann::json& list = call.args["listeners"];
        // The list is taken whole or not at all: entries are collected here first, and one bad
        // entry clears them, so a refused call leaves page_listeners untouched. An empty list is
        // refused too.
        std::vector<std::pair<std::string, std::uint32_t>> taken;
        if (list.is_array()) {
            for (const auto& item : list) {
                // The tests run in this order because operator[] on a const object requires the
                // key to exist. The range test comes before the narrowing read, which would turn
                // 4294967296 into 0.
                if (!item.is_object() || !item.contains("event") || !item["event"].is_string() ||
                    !item.contains("handler") || !item["handler"].is_number_unsigned() ||
                    item["handler"].get<std::uint64_t>() > UINT32_MAX) {
                    taken.clear();
                    break;
                }
                taken.emplace_back(item["event"].get<std::string>(), item["handler"].get<std::uint32_t>());
            }
        }
        if (taken.empty())
            return call.responder.reject(call.invalid_args("listeners", "expected a list of {event, handler}"));
        for (const auto& [event, handler] : taken) w.page_listeners[event].insert(handler);
        // Called once, after all names are registered. With a1, b1, a2 held, a call after each
        // name would send a1, a2, b1.
        w.page_listens();
        return resolve_null(call);
    }
    auto event = call.arg<std::string>("event");
    if (!event) return call.responder.reject(event.error());
    auto handler = call.arg<std::uint32_t>("handler");
    if (!handler) return call.responder.reject(handler.error());
    w.page_listeners[*event].insert(*handler);
    w.page_listens();
    // The page gets its handler number back; unlisten expects that number as eventId.
    call.responder.resolve(*handler);
}

// Removing an unknown event or number is not an error: the answer is null either way.
void unlisten(App::Impl&, Window::Impl& w, Invoke& call) {
    auto event = call.arg<std::string>("event");
    if (!event) return call.responder.reject(event.error());
    auto id = call.arg<std::uint32_t>("eventId");
    if (!id) return call.responder.reject(id.error());
    if (auto it = w.page_listeners.find(*event); it != w.page_listeners.end()) {
        it->second.erase(*id);
        // send_event takes the mere presence of a name as "the page listens". An empty set left
        // behind would send events to a page with no handler for them, and they would no longer be
        // held.
        if (it->second.empty()) w.page_listeners.erase(it);
    }
    resolve_null(call);
}

// Shared by emit and emit_to. Without a target the event goes to every window, the sender's own
// included.
void emit_event(App::Impl& app, Invoke& call, std::optional<std::string> target) {
    auto event = call.arg<std::string>("event");
    if (!event) return call.responder.reject(event.error());
    // A missing payload is sent as null. value() throws on anything but an object, hence the test
    // before it.
    nlohmann::json payload = call.args.is_object() ? call.args.value("payload", nlohmann::json()) : nullptr;
    // No delivery is passed, so the null answer below says the event was handed on, not that a
    // page received it.
    app.deliver_event(target, *event, std::move(payload), {}, std::nullopt, /*from_page=*/true);
    resolve_null(call);
}

void emit(App::Impl& app, Window::Impl&, Invoke& call) { emit_event(app, call, std::nullopt); }

void emit_to(App::Impl& app, Window::Impl&, Invoke& call) {
    auto target = call.arg<std::string>("target");
    if (!target) return call.responder.reject(target.error());
    emit_event(app, call, *target);
}

void page_log(App::Impl&, Window::Impl&, Invoke& call) {
    auto level = call.arg<std::uint32_t>("level");
    if (!level) return call.responder.reject(level.error());
    auto message = call.arg<std::string>("message");
    if (!message) return call.responder.reject(message.error());
    std::string target = "webview";
    // A location of "main.js" gives the log target "webview::main.js"; one that is absent or not a
    // string leaves plain "webview".
    if (auto it = call.args.find("location"); it != call.args.end() && it->is_string()) {
        target += "::" + it->get<std::string>();
    }
    // Page levels: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
    static constexpr log::Level kLevels[] = {log::Level::Trace, log::Level::Trace, log::Level::Debug,
                                             log::Level::Info,  log::Level::Warn,  log::Level::Error};
    // Levels above 5 are clamped to error, so 9 cannot index past the table. Level 0 has its own
    // slot and logs as trace.
    log::write(kLevels[std::min<std::uint32_t>(*level, 5)], target, *message);
    resolve_null(call);
}

// Opens the address with the desktop's default handler, for the allowed schemes only.
void open_url(App::Impl& app, Window::Impl&, Invoke& call) {
    auto url = call.arg<std::string>("url");
    if (!url) return call.responder.reject(url.error());
    // The check comes before the launch: an address outside the grants never reaches the desktop.
    if (auto allowed = check_open_url(app.config.grants, *url); !allowed) return call.responder.reject(allowed.error());
    gobject::Error error;
    if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, error.out()))
        return call.responder.reject(error.message_or("failed to open url"));
    resolve_null(call);
}

void toggle_maximize(App::Impl&, Window::Impl& w, Invoke& call) {
    // The state is read at the time of the call, so the page need not know whether the window is
    // maximized.
    if (w.owner->is_maximized()) w.owner->unmaximize();
    else w.owner->maximize();
    resolve_null(call);
}

// Moves the window with the press the page is handling, once the pointer moves on.
void start_dragging(App::Impl&, Window::Impl& w, Invoke& call) {
    // If the button is already up when the message arrives, nothing is armed, and the call still
    // succeeds.
    if (w.drag.pressed) {
        w.drag.armed = true;
        int x = 0, y = 0;
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.view));
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.view));
        GdkDevice* pointer = display ? gdk_seat_get_pointer(gdk_display_get_default_seat(display)) : nullptr;
        // The pointer may have moved on while the message travelled.
        if (gdk && pointer) {
            // The position is relative to the view's own GDK window. Checking it now catches
            // movement made before the drag was armed; without a window or pointer the drag just
            // stays armed.
            gdk_window_get_device_position(gdk, pointer, &x, &y, nullptr);
            w.maybe_start_drag(x, y);
        }
    }
    resolve_null(call);
}

// The page shows the content a paint request asked for: a window waiting for it maps.
void painted(App::Impl&, Window::Impl& w, Invoke& call) {
    auto id = call.arg<double>("id");
    if (!id) return call.responder.reject(id.error());
    // Negative ids are ignored but still answered with null: converting a negative double to an
    // unsigned integer is undefined. A fraction is cut off, so 2.7 becomes 2.
    if (*id >= 0) w.painted(static_cast<std::uint64_t>(*id));
    resolve_null(call);
}

// Keeps the window's notes for the pages that come after this one (see Window::Impl::notes).
void keep_notes(App::Impl&, Window::Impl& w, Invoke& call) {
    auto notes = call.arg<std::string>("notes");
    if (!notes) return call.responder.reject(notes.error());
    if (notes->size() > kNotesLimit)
        return call.responder.reject(call.invalid_args("notes", "longer than 16384 bytes"));
    // Replaces the earlier notes whole; a refused call leaves them as they were.
    w.notes = std::move(*notes);
    resolve_null(call);
}

// Keys are matched exactly and the first match is used, so each must be unique. A row added here
// also appears in builtin_commands(). dispatch looks here before it asks the plugins, so a plugin
// cannot take over a key listed here.
constexpr auto kBuiltins = std::to_array<Builtin>({
    {"plugin:app|name", [](App::Impl& a, Window::Impl&, Invoke& c) { c.responder.resolve(a.config.name); }},
    {"plugin:app|version", [](App::Impl& a, Window::Impl&, Invoke& c) { c.responder.resolve(a.config.version); }},
    {"plugin:app|identifier", [](App::Impl& a, Window::Impl&, Invoke& c) { c.responder.resolve(a.config.identifier); }},
    {"plugin:os|platform", [](App::Impl&, Window::Impl&, Invoke& c) { c.responder.resolve("linux"); }},
    {"plugin:os|os_type", [](App::Impl&, Window::Impl&, Invoke& c) { c.responder.resolve("linux"); }},
    {"plugin:os|family", [](App::Impl&, Window::Impl&, Invoke& c) { c.responder.resolve("unix"); }},
    {"plugin:os|arch", [](App::Impl&, Window::Impl&, Invoke& c) { c.responder.resolve("x86_64"); }},
    {"plugin:os|exe_extension", [](App::Impl&, Window::Impl&, Invoke& c) { c.responder.resolve(""); }},
    {"plugin:event|listen", listen},
    {"plugin:event|unlisten", unlisten},
    {"plugin:event|emit", emit},
    {"plugin:event|emit_to", emit_to},
    {"plugin:log|log", page_log},
    {"plugin:opener|open_url", open_url},
    {"plugin:window|close", [](App::Impl&, Window::Impl& w, Invoke& c) { w.owner->request_close(), resolve_null(c); }},
    {"plugin:window|maximize", [](App::Impl&, Window::Impl& w, Invoke& c) { w.owner->maximize(), resolve_null(c); }},
    {"plugin:window|unmaximize",
     [](App::Impl&, Window::Impl& w, Invoke& c) { w.owner->unmaximize(), resolve_null(c); }},
    {"plugin:window|toggle_maximize", toggle_maximize},
    {"plugin:window|internal_toggle_maximize", toggle_maximize},
    {"plugin:window|is_visible",
     [](App::Impl&, Window::Impl& w, Invoke& c) { c.responder.resolve(w.owner->is_visible()); }},
    {"plugin:window|is_maximized",
     [](App::Impl&, Window::Impl& w, Invoke& c) { c.responder.resolve(w.owner->is_maximized()); }},
    {"plugin:window|title", [](App::Impl&, Window::Impl& w, Invoke& c) { c.responder.resolve(w.config.title); }},
    {"plugin:window|start_dragging", start_dragging},
    {"plugin:window|painted", painted},
    {"plugin:window|keep_notes", keep_notes},
    {"plugin:window|notes", [](App::Impl&, Window::Impl& w, Invoke& c) { c.responder.resolve(w.notes); }},
});

// The pages' bindings offer these commands: each must be served here.
static_assert(std::ranges::all_of(kPageCommands, [](const PageCommand& c) {
    // Checked one way only: a page command without a row stops the build, while a row that
    // kPageCommands does not name is allowed.
    return std::ranges::find(kBuiltins, c.key, &Builtin::key) != kBuiltins.end();
}));

// Derived from the table at compile time, so the two lists cannot drift apart.
constexpr auto kKeys = [] {
    std::array<std::string_view, kBuiltins.size()> keys{};
    for (std::size_t i = 0; i < kBuiltins.size(); ++i) keys[i] = kBuiltins[i].key;
    return keys;
}();

}  // namespace

// The span views a constant with static storage, so callers may keep it.
std::span<const std::string_view> builtin_commands() { return kKeys; }

// Returns false only for an unknown key, which lets dispatch go on to the plugins. True means the
// command was found here, even if its body rejected the call. Grants are not checked at this
// point: dispatch does that first, and it also turns a std::exception thrown by a body into a
// rejection.
bool App::Impl::builtin_command(Window::Impl& w, Invoke& call) {
    const auto it = std::ranges::find(kBuiltins, std::string_view(call.command), &Builtin::key);
    if (it == kBuiltins.end()) return false;
    it->body(*this, w, call);
    return true;
}

}  // namespace platform::shell
