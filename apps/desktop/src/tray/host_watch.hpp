#pragma once
// Watches the session bus for a panel that shows the tray icon: a StatusNotifier watcher
// (org.kde.StatusNotifierWatcher) with a host registered. Without one the icon is nowhere to be
// seen, and the program cannot be reached once its windows are closed: that is logged as one
// warning naming what to install, the user is told once (`missing`), and the watch goes on, so a
// panel that starts later is noticed (the indicator library registers the icon with it by
// itself). The watch is a bus name-owner watch and a signal subscription: nothing runs while
// nothing changes. Main thread only.

#include <functional>
#include <memory>

namespace zeduv_lib::tray {

class HostWatch {
public:
    // Starts watching; stops when destroyed. `missing` runs the first time no panel is found.
    explicit HostWatch(std::function<void()> missing = {});
    HostWatch(const HostWatch&) = delete;
    HostWatch& operator=(const HostWatch&) = delete;
    ~HostWatch();

    // True while the watch has found that no panel shows the icon (not before it knows).
    bool no_host() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zeduv_lib::tray
