#pragma once
// The auto-pause monitor of the program: polls its conditions (microphone, camera, game) every
// 2 s, when any of them has a source on this platform, and reports each change of the auto-pause
// state to the scheduler's and the tray's `set_auto_paused` (monitor.hpp has the monitor itself).

#include "system_monitor/monitor.hpp"

namespace platform::shell {
class App;
}
namespace zeduv_lib::ipc {
class CommandTable;
class EventRegistry;
}  // namespace zeduv_lib::ipc

namespace zeduv_lib::system_monitor {

// Starts the monitor in the background; returns at once and does not fail.
void start(platform::shell::App& app);

// Start-up's callback: logs "auto-pause {engaged|cleared} reason={}", then tells the scheduler
// and the tray.
ChangeCallback auto_pause_callback(platform::shell::App& app);

#ifdef ZEDUV_TEST_HOOKS
// `test_auto_pause_callback`: runs start-up's callback with (active, reason);
// `test_tray_set_auto_paused`: the same report to the scheduler and the tray without the log
// line. Not in the pages' bindings.
void register_test_commands(ipc::CommandTable& commands);
#endif

}  // namespace zeduv_lib::system_monitor
