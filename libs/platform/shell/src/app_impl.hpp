#pragma once
// The insides of App and Window, shared by the files of the shell along its seams:
//   app.cpp               application life, the state of the main loop, posting to it
//   web_context.cpp       the one web context, the app scheme, downloads, the dev-server switch
//   window.cpp            the public Window: showing, placing, sizing, focus; the monitors
//   window_registry.cpp   the windows: made from their configuration, found, closed, destroyed
//   window_view.cpp       a window's view: made and released, its page shown once painted, drags
//   window_signals.cpp    the handlers of a window's and its view's signals, the view's guards
//   bridge_receive.cpp    page → core: checking and reading a message, dispatching the call
//   bridge_send.cpp       core → page: events and channel messages
//   builtin_commands.cpp  the shell's own "plugin:" commands, as one table
//   automation.cpp        WebDriver automation (test builds)
// Never included by users of the library.

#include "held_events.hpp"
#include "internal.hpp"
#include "platform/gobject/gobject.hpp"
#include "platform/shell/app.hpp"
#include "throttle.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace platform::shell {

namespace detail {
inline constexpr std::string_view kTarget = "platform::shell";
inline constexpr const char* kHandlerName = "ipc";
inline constexpr std::string_view kPluginPrefix = "plugin:";
// Sent to a page whose window is to be shown: it answers with "plugin:window|painted" and the
// request's number once a frame with its current content has been painted.
inline constexpr std::string_view kPaintRequest = "window-paint-request";

void assert_main_thread();

// The desktop's monitors in its order, and which one is primary.
struct MonitorList {
    std::vector<Monitor> monitors;
    std::size_t primary_index = 0;
    // The primary monitor (the first when the desktop names none), or nothing without monitors.
    std::optional<Monitor> primary() const {
        if (primary_index < monitors.size()) return monitors[primary_index];
        return std::nullopt;
    }
};
// On X11 the monitors of the RandR configuration (user-defined splits included, which GDK does
// not list); elsewhere GDK's. Main thread only.
MonitorList list_monitors(GdkDisplay* display);
// The monitor that overlaps the area (physical pixels) most; nothing when none overlaps it.
std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, int x, int y, int width, int height);
}  // namespace detail

// The pointer state of a window, for moving it by a drag region of its page.
struct DragState {
    bool pressed = false;  // the last press's button is still held
    guint button = 0;
    guint32 time = 0;
    double x_root = 0, y_root = 0;  // where it was pressed
    double x = 0, y = 0;            // the same in the view's coordinates
    bool armed = false;             // the page asked to move the window with this press
};

struct Window::Impl {
    static constexpr std::chrono::milliseconds kSettleAfter{1000};

    App::Impl* app = nullptr;
    Window* owner = nullptr;
    WindowConfig config;
    GtkWidget* window = nullptr;    // the toplevel, from creation; destroyed with the Window
    WebKitWebView* view = nullptr;  // inside `window` while it has one (made on demand)
    gobject::Ref<WebKitUserContentManager> content;
    std::shared_ptr<detail::PageState> page;
    // Events the current page listens to: event name → the page's listener ids.
    std::map<std::string, std::set<std::uint64_t>, std::less<>> page_listeners;
    // Events sent before the page listened to them.
    detail::HeldEvents held{kEventHoldLimit};
    gobject::Source held_expiry;
    int last_x = INT32_MIN, last_y = INT32_MIN;
    // Mapped by the window manager (between its map and unmap events): only then is a move the
    // user's, and only once the window has settled: its place held for `kSettleAfter` since the
    // map, the window manager done placing it.
    bool on_screen = false;
    bool settled = false;
    gobject::Source settle_timer;
    // The window system tells the window where it is (X11; a Wayland top-level is never told).
    bool reports_position = false;
    DragState drag;

    // The view's life: when it was made and why, whether its page has listened yet, the release
    // countdown while hidden, and a hold that stops it.
    std::chrono::steady_clock::time_point view_made_at{};
    std::string_view made_for;
    bool page_heard = false;
    bool kept = false;
    gobject::Source release_timer;
    // A small text the window's pages keep for their successors: it outlives the release of the
    // view, so what one page learned (how fast its drawings drew) reaches the next.
    std::string notes;

    // Warnings about refused bridge messages, at most one line a second.
    detail::ReportThrottle refusals;
    gobject::Source refusal_report;

    // Showing waits for the page: the window maps once its page reports that it shows its current
    // content (or the wait runs out). Meanwhile the view sits in an off-screen window, where the
    // page sees itself visible and paints.
    GtkWidget* parking = nullptr;  // the off-screen window, made on first use
    bool map_pending = false;
    bool map_without_focus = false;  // the window manager is told not to focus it
    bool map_present = false;        // raise and focus it once mapped
    bool map_transparent = false;    // mapped fully transparent (under a compositing manager)
    // A transparent window turns opaque once its view drew a frame after the page painted (or after
    // a short limit): the page's report can come before the frame reaches the window.
    gobject::Connection reveal_draw;
    gobject::Source reveal_idle;
    gobject::Source reveal_limit;
    bool fullscreen_wanted = false;
    std::uint64_t paint_request = 0;  // the number of the last request to the page
    // The request whose window was shown by the time limit, before its page reported: its report,
    // when it comes, is logged with how late it came.
    std::uint64_t paint_overdue = 0;
    std::chrono::steady_clock::time_point show_asked{};
    gobject::Source map_limit;

    // Reloading after the web process ended: when it last happened and the wait before the next.
    std::chrono::steady_clock::time_point last_crash{};
    std::chrono::milliseconds reload_delay{0};
    gobject::Source reload_timer;

    // A page that stopped answering (its web process hangs): the calls its page owes an answer,
    // by number, with when each was made; the watch for the oldest; and, while the window shows,
    // a call now and then that the page must answer too.
    bool page_committed = false;  // the current page's document is loading in a live web process
    std::map<std::uint64_t, std::chrono::steady_clock::time_point> owed;
    std::uint64_t last_owed = 0;
    gobject::Source hang_watch;
    gobject::Source alive_check;

    // Declared last: disconnected first, before anything they reach goes. The view's own go
    // with the view.
    gobject::Connections view_signals;
    gobject::Connections signals;

    ~Impl();
    void new_page();
    // Loads the window's page from the app origin.
    void load_page();
    // Makes the view (sharing the live web process, if any) and loads the page; `why` names the
    // occasion in the log. Does nothing when there is one.
    void make_view(std::string_view why);
    // Ends the page and destroys the view; held events are reported as not delivered.
    void release_view(std::string_view why);
    // Starts (or restarts) the release countdown when hidden, not kept and releasable; stops it
    // otherwise.
    void arm_release();
    // Sends an event to the page, or (`hold`) holds it until the page listens to it.
    void send_event(const std::string& event, const std::string& data, std::function<void(bool)> report,
                    bool hold = true);
    // The page listens to more events now: what was held for any event it listens to goes, in the
    // order it was sent.
    void page_listens();
    void schedule_held_expiry();
    // Shows the window once its page shows its current content: asks the page to report its next
    // painted frame and maps the window when it does, or when the wait runs out.
    void show_when_painted(bool without_focus);
    // The page painted the content of request `id`.
    void painted(std::uint64_t id);
    // Maps the window now, if it waits; `why` goes to the log.
    void map_now(std::string_view why);
    // Stops waiting to map (the window is hidden again, or its view goes).
    void cancel_map();
    // Maps the window, without the keyboard focus when asked so.
    void show_window();
    // Makes a window mapped transparent opaque once its view has drawn again; `reveal` at once.
    void reveal_when_drawn();
    void reveal();
    void cancel_reveal();
    void park_view();
    void unpark_view();
    // The page owes an answer to a call until `report` (wrapped) hears it; one that owes any for
    // kAnswerLimit has hung, and its web process is ended as if it had crashed.
    std::function<void(bool)> owe(std::function<void(bool)> report);
    void paid(std::uint64_t number);
    void watch_hang();
    // While the window shows (or waits to): checks now and then that its web process answers.
    void watch_alive();
    // The size the window shows at: the monitor's in full screen, else its own.
    std::pair<int, int> shown_size() const;
    // (Re)starts the wait after which the window on screen counts as settled.
    void settle_later();
    // Moves the window with the held button, if the page asked and the pointer moved far enough.
    void maybe_start_drag(double x, double y);
    void refused_message();
    void schedule_refusal_report();
};

struct App::Impl {
    AppConfig config;
    std::vector<Plugin> plugins;
    App* owner = nullptr;
    gobject::Ref<GtkApplication> gtk_app;
    gobject::Connections app_signals;
    gobject::Source sigint, sigterm;
    bool started = false;  // GApplication "startup" ran: GTK is up in this (primary) instance
    bool ready = false;
    std::string secret;
    // Why GTK uses the display backend it uses, for the start-up log.
    std::string backend_reason;
    // Where the scheme serves ("<scheme>://localhost") and where the pages come from: the same,
    // except in a debug build pointed at the UI's development server.
    std::string scheme_origin;
    std::string page_origin;
    // The web context lives while any view does: made with the first view, dropped with the last,
    // which ends the web and network processes.
    gobject::Ref<WebKitWebContext> context;
    gobject::Ref<WebKitSettings> settings;
    gobject::Connections context_signals;
    // Hands the heap freed by the last view's tear-down back to the system, once, a little after
    // the context is dropped.
    gobject::Source heap_trim;
    // The web process's collection of its pages' garbage, a little after a shown window hid.
    gobject::Source page_collect;
    bool automation = false;
#ifdef ZEDUV_TEST_HOOKS
    // The WebDriver session being served; GObject clears `session` when it goes.
    struct Automation {
        GObject* session = nullptr;
        gulong handler = 0;
        ~Automation() { forget(); }
        void forget();
    } automation_session;
#endif
    std::vector<std::unique_ptr<Window>> windows;
    // Test builds: every view made at start and kept (for WebDriver), and a release wait in
    // place of the windows' own.
    bool views_at_start = false;
    std::optional<std::chrono::milliseconds> release_override;

    mutable std::mutex restart_mutex;
    std::optional<std::filesystem::path> restart_target;

    std::mutex listeners_mutex;
    std::map<ListenerId, std::pair<std::string, std::shared_ptr<EventHandler>>> listeners;
    ListenerId next_listener = 1;

    Impl();
    ~Impl();

    // application life (app.cpp)
    static void on_startup(GApplication*, gpointer data);
    static void on_activate(GApplication*, gpointer data);
    static void on_shutdown(GApplication*, gpointer data);
    // Gives up the single-instance name on the session bus (before a restart).
    void release_name();
    // Says in the log which display backend is in use and why (once GTK has opened its display).
    void log_backend() const;

    // web context and scheme (web_context.cpp)
    // Where the pages come from (the app scheme, or in debug builds the UI's development server).
    void choose_page_origin();
    void create_context();
    void destroy_context();
    // Has the web process collect its pages' garbage in full a little after a window that showed
    // hid, unless a window shows by then; windows hiding meanwhile share the one collection.
    void collect_soon();
    bool on_app_origin(std::string_view uri) const;
    // On one of the frame schemes (which app pages may show in sub-frames only).
    bool on_frame_scheme(std::string_view uri) const;

    // windows (window_registry.cpp)
    void create_windows();
    std::expected<Window*, std::string> create_window(const WindowConfig& config);
    void destroy_windows();
    Window* find_window(std::string_view label);
    // A view of a live window (the one new views share their web process with), or null.
    WebKitWebView* first_view() const;
    // Drops the web context once no window has a view.
    void context_unused();
    // The label of the window that holds the view, or "unknown".
    std::string label_of(WebKitWebView* view) const;
    void close_requested(Window::Impl& w);

    // page → core (bridge_receive.cpp)
    gboolean receive(Window::Impl& w, JSCValue* message, WebKitScriptMessageReply* reply);
    void dispatch(Window::Impl& w, Invoke& call);

    // the shell's own commands (builtin_commands.cpp): false when `call` names none of them
    bool builtin_command(Window::Impl& w, Invoke& call);

    // core → page (bridge_send.cpp)
    // `page_text`, when not empty, is what the pages get instead of the payload's sorted text.
    // What the core sends waits for pages that do not listen yet; what a page sends to the others
    // (`from_page`) reaches the pages listening now, as a message between running pages.
    void deliver_event(const std::optional<std::string>& target, const std::string& event, nlohmann::json payload,
                       std::string page_text = {}, std::optional<Delivery> delivery = std::nullopt,
                       bool from_page = false);

#ifdef ZEDUV_TEST_HOOKS
    // automation.cpp
    void enable_automation();
    void forget_automation();
#endif
};

}  // namespace platform::shell
