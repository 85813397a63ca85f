#pragma once
// The desktop application: one GtkApplication per identifier on the session bus (a second
// launch hands over to the first and ends), the GTK main loop, the web-view windows built from
// the configuration, the app scheme that serves the embedded assets, the bridge between the
// pages and the core (commands, events, channels), and the state store of long-lived objects.

#include "platform/shell/assets.hpp"
#include "platform/shell/grants.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/shell/scheme.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace platform::shell {

class App;

struct Size {
    int width = 0;
    int height = 0;
};

// A monitor's whole area (panels included), in physical pixels of the desktop, with its name
// as the desktop reports it (none when it has none) and its display scaling (2.0 for 200 %).
// On X11 these are the monitors of the display's RandR configuration, so a screen split with
// `xrandr --setmonitor` counts as the monitors it was split into.
struct Monitor {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::optional<std::string> name;
    double scale_factor = 1.0;
};

// One window declared to the shell. Windows are created hidden, without their web view: the view
// (and with the first one the web processes) is made when the window is first shown or warmed,
// and released again once the window has been hidden for `release_after`.
struct WindowConfig {
    std::string label;
    std::string title;
    // Path of the page on the app scheme.
    std::string url = "index.html";
    Size size;
    std::optional<Size> min_size;
    std::optional<Size> max_size;
    bool resizable = true;
    bool always_on_top = false;
    bool focusable = true;
    bool transparent = false;
    bool decorations = true;
    // How long the window may stay hidden (or warmed and not shown) before its view is released;
    // none keeps the view once made.
    std::optional<std::chrono::milliseconds> release_after;
};

// How long an event for a page that does not listen to it yet is held for that page.
inline constexpr std::chrono::seconds kEventHoldLimit{20};
// How long a window that is to be shown waits for its started page to report a painted frame
// before it maps all the same.
inline constexpr std::chrono::seconds kPaintLimit{5};
// How long a page may leave a call of the core (an event, a paint request, a check that it is
// alive while its window shows) unanswered before it is taken for hung: its web process is ended,
// as if it had crashed.
inline constexpr std::chrono::seconds kAnswerLimit{10};

// Told whether an event reached one window's page (true once the page's listener took it), or
// could not (false: no such window or view, the view went, or the page did not listen within
// kEventHoldLimit). Runs on the main thread.
struct Delivery {
    std::string label;
    std::function<void(bool delivered)> report;
};

// An event the core sends (see App::emit).
struct Event {
    std::string name;
    nlohmann::json payload = nullptr;
    // The payload's text as the pages get it (for records, members in their declared order, which
    // the sorted value loses); it holds the same value as `payload`. Empty: the payload's own text.
    std::string page_text = {};
    // The one window whose page gets it (the core's listeners hear it all the same); none: every
    // window whose page listens.
    std::optional<std::string> to = std::nullopt;
    // Told whether the event reached the page of its window. An event for a page that does not
    // listen to it yet (a page still starting) waits for it; one sent once the main loop has
    // ended is reported as not delivered at once.
    std::optional<Delivery> delivery = std::nullopt;
};

// A window of the application. Main thread only; owned by the App.
class Window {
public:
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& label() const;
    // Shows the window once its page shows its current content: the page paints off screen, and
    // the window maps when the page reports the frame ("plugin:window|painted"), so that it never
    // appears empty or with what it showed before. A page that does not report maps after
    // kPaintLimit (or, one that did not start, once it is given up on), with a log line.
    void show();
    // Shows the window without giving it the keyboard focus (a card that must not take the
    // user's typing).
    void show_without_focus();
    void hide();
    // Shown, or waiting for its page to map.
    bool is_visible() const;
    void maximize();
    void unmaximize();
    bool is_maximized() const;
    // True while the window is minimised (iconified).
    bool is_minimized() const;
    // Asks to close the window as the window manager would: the window-event handler decides.
    void request_close();

    // Placement, in physical pixels of the desktop. A hidden window takes the position when shown;
    // arriving at a position set here is not reported as a move.
    Size outer_size() const;
    void set_outer_position(int x, int y);
    // The monitor the window is on now (the one it overlaps most), or nothing when it is on none.
    std::optional<Monitor> current_monitor() const;
    // Centres the window on its current monitor (else the primary one).
    void center();
    // Keeps the window within the work area of its monitor (else the primary one): its size and
    // its configured minimum are lowered to that area where they exceed it, and it is centred on
    // the area when `centre` is set or when it had to shrink. Panels and docks stay clear of it.
    void fit_to_work_area(bool centre);
    void set_always_on_top(bool on);
    // Full screen on its current monitor, or back to its normal size; a hidden window takes the
    // state when it is next shown.
    void set_fullscreen(bool on);
    void set_focusable(bool focusable);
    // Raises the window and gives it the input focus; a hidden window stays hidden.
    void focus();
    // Loads the window's page again, as a new page (making the view if it has none).
    void reload();
    // Makes the window's view and starts loading its page when it has none, so that a show soon
    // after is quick. A hidden window's view is then released `release_after` from now, unless the
    // window is shown (or warmed again) first.
    void warm();
    // Whether the window has its view (and page) now.
    bool has_view() const;
    // While kept, a hidden window's view is not released (a page that works unseen); letting go
    // starts the countdown anew.
    void keep_view(bool keep);

    struct Impl;  // opaque

private:
    friend class App;
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class WindowEvent {
public:
    enum class Kind { CloseRequested, Moved };
    explicit WindowEvent(Kind k, int x_ = 0, int y_ = 0) : kind(k), x(x_), y(y_) {}
    Kind kind;
    int x = 0;  // Moved: the new outer position
    int y = 0;
    // CloseRequested: keep the window (the handler hides it instead).
    void prevent_close() { prevented_ = true; }
    bool close_prevented() const { return prevented_; }

private:
    bool prevented_ = false;
};

// Takes a call of one of the program's own commands. Returns false when it names no command the
// handler knows (the shell then answers "Command <name> not found"); when it returns true the
// handler has taken charge of answering `call.responder`.
using CommandHandler = std::function<bool(App&, Invoke& call)>;
using ListenerId = std::uint64_t;
using EventHandler = std::function<void(const nlohmann::json& payload)>;

// A part of the program that serves the pages commands named "plugin:<name>|<command>" (as the
// shell's own services do), is set up once with the application and hears the application's
// exit. Its commands pass the same grants as the shell's own.
struct Plugin {
    std::string name;
    // Runs once in the primary instance, on the main thread, right after `on_startup`. A failure
    // ends the process with "Failed to setup app: error encountered during setup hook: <error>".
    std::function<std::expected<void, std::string>(App&)> setup;
    // Takes a granted call of one of its commands (the full "plugin:<name>|<command>" name);
    // false when it has no such command (the shell then answers "Command <name> not found").
    CommandHandler on_command;
    // Runs once on the main thread when the application shuts down, before the windows go; it
    // may block until its work is done.
    std::function<void(App&)> on_exit;
};

struct AppConfig {
    // Reverse-DNS application identifier; also names the data directory.
    std::string identifier;
    // Product name and version, answered to the pages ("plugin:app|name", "plugin:app|version").
    std::string name;
    std::string version;
    // Windows created, hidden, in this order when the loop is ready.
    std::vector<WindowConfig> windows;
    Grants grants;
    AssetTable assets;
    // Scheme of the app origin: pages load from "<scheme>://localhost/".
    std::string scheme = "app";
    // Schemes whose pages an app page may show in a sub-frame, each answered by its handler: never
    // a window's page, never given the bridge, not CORS-enabled. Registered before any window.
    std::vector<std::pair<std::string, SchemeHandler>> frame_schemes;
    CommandHandler on_command;
    // Events of every window, on the main thread.
    std::function<void(App&, Window&, WindowEvent&)> on_window_event;
    // A window's page went, on the main thread: its view was released, a new page was loaded in
    // its place, or the web process ended. What that page held in the core can be let go; it will
    // never say so itself.
    std::function<void(App&, const std::string& label)> on_page_gone;
    // A window's web process ended (it crashed or was killed); its page is loaded again, as a new
    // page that knows nothing of what the old one showed. On the main thread, after on_page_gone.
    std::function<void(App&, Window&)> on_page_crashed;
    // Runs once in the primary instance, on the main thread, before the loop is ready.
    std::function<void(App&)> on_startup;
    // Runs once in the primary instance when the loop is ready and the windows exist.
    std::function<void(App&)> on_ready;
    // Told each time the application is asked to quit (quit(), restart(), SIGINT, SIGTERM), on the
    // thread that asked, before the loop ends. Must not block.
    std::function<void()> on_quit;
    // Runs in the primary instance, on the main thread, each time a later launch of the program
    // hands over to it (once it is ready).
    std::function<void(App&)> on_launched_again;
};

class App {
public:
    explicit App(AppConfig config);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Adds a plugin; before run().
    void add_plugin(Plugin plugin);

    // Runs the main loop until quit(); returns the exit status. A second instance returns 0 at once.
    int run();
    // Ends the main loop; safe from any thread.
    void quit();
    // Ends the main loop and gives up the single-instance name, so that the program can start
    // again as the primary instance: `run` then replaces the process with `executable` (see
    // `restart_target`). Any thread.
    void restart(std::filesystem::path executable);
    // The program to run in place of this process once the loop has ended, if a restart was asked.
    std::optional<std::filesystem::path> restart_target() const;

    const std::string& identifier() const;
    const AppConfig& config() const;

    // The connected monitors, and the primary one (nothing when the desktop names none). Main thread only.
    std::vector<Monitor> monitors() const;
    std::optional<Monitor> primary_monitor() const;

    // The window with this label, or null. Main thread only.
    Window* window(std::string_view label);
    std::vector<Window*> windows();

    // Creates a window after start-up, hidden, with its view made and its page loading (warmed);
    // it behaves as the configured ones do (window events, grants by its label, release). Fails when a window has the
    // label or the application has not started. Main thread only.
    std::expected<Window*, std::string> create_window(const WindowConfig& config);
    // The same from any thread: runs on the main thread, where `done` receives the result; when
    // the main loop takes no more work, `done` receives the error at once, on the calling thread.
    void create_window(WindowConfig config, std::function<void(std::expected<Window*, std::string>)> done);

    // Sends an event to the core's listeners and to the page of every window (or of the one
    // window `event.to` names) that listens. A page that does not listen to it yet (one still
    // starting) gets it, in order, once it does, within kEventHoldLimit; a window without a view
    // gets nothing (a page made later reads afresh). Any thread.
    void emit(Event event);
    // Hears an event from the core or from any page; the handler runs on the main thread.
    ListenerId listen(std::string event, EventHandler handler);
    void unlisten(ListenerId id);

    // State store: one value per type, for the life of the application. The first value of a type
    // wins; managing a second one returns false and drops it. Any thread.
    template <class T>
    bool manage(T value) {
        std::lock_guard lock(state_mutex_);
        auto [it, inserted] = state_.try_emplace(std::type_index(typeid(T)));
        if (inserted) it->second = std::make_shared<T>(std::move(value));
        return inserted;
    }
    template <class T>
    T* try_state() {
        std::lock_guard lock(state_mutex_);
        auto it = state_.find(std::type_index(typeid(T)));
        return it == state_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    struct Impl;  // opaque

private:
    std::unique_ptr<Impl> impl_;
    std::mutex state_mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
};

// Runs `fn` on the main thread, after the work already queued there. Any thread.
void post_to_main(std::function<void()> fn);
// The same, reporting whether the main loop took the work: false once the loop has ended (then
// `fn` is dropped unrun). Work taken but still queued when the loop ends is dropped unrun too,
// so whatever `fn` owns is released and a waiter learns that no answer comes. Before any App
// exists `fn` runs at once, as with post_to_main.
bool try_post_to_main(std::function<void()> fn);

// True on the thread that runs the main loop.
bool is_main_thread();

}  // namespace platform::shell
