#pragma once
// Watches the session bus for a panel that shows the tray icon: a StatusNotifier watcher
// (org.kde.StatusNotifierWatcher) with a host registered. Without one the icon is nowhere to be
// seen, and the program cannot be reached once its windows are closed: that is logged as one
// warning naming what to install, and the watch goes on, so a panel that starts later is noticed
// (the indicator library registers the icon with it by itself). The watch is a bus name-owner
// watch and a signal subscription: nothing runs while nothing changes. Main thread only.

#include <memory>

namespace zeduv_lib::tray {

class HostWatch {
public:
    // Starts watching; stops when destroyed.
    HostWatch();
    HostWatch(const HostWatch&) = delete;
    HostWatch& operator=(const HostWatch&) = delete;
    ~HostWatch();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zeduv_lib::tray
