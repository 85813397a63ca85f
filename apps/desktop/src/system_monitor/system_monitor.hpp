#pragma once
// The auto-pause monitor: polls its conditions (microphone, camera, game) and reports each change
// of the auto-pause state to the scheduler's and the tray's `set_auto_paused`. Until the monitor
// is built, standin.cpp gives a `start` that starts nothing, so auto-pause never engages.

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

// The monitor has no commands or events of its own yet.
void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events);

#ifdef ZEDUV_TEST_HOOKS
// Commands through which the system tests look inside (none yet); not in the pages' bindings.
void register_test_commands(ipc::CommandTable& commands);
#endif

}  // namespace zeduv_lib::system_monitor
