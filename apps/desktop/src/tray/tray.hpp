#pragma once
// The tray icon and its menu as the rest of the core sees them. The state store holds the tray's
// state as `Service<TrayController>`; `build` makes the icon and the menu and stores it. Until the
// tray is built, `build` stores the stand-in of standin.hpp and shows no icon.

#include <expected>
#include <optional>
#include <string>

namespace platform::shell {
class App;
}
namespace zeduv_lib::ipc {
class CommandTable;
class EventRegistry;
}  // namespace zeduv_lib::ipc

namespace zeduv_lib::tray {

// Any thread; the menu and the icon change on the main thread.
class TrayController {
public:
    virtual ~TrayController() = default;
    // The pause item says "Resume Reminders" while paused, "Pause Reminders" otherwise.
    virtual void set_paused(bool paused) = 0;
    // The auto-pause status line: shown with the reason while engaged, removed when cleared.
    virtual void set_auto_paused(bool active, std::optional<std::string> reason) = 0;
};

// Builds the icon and the menu and stores the controller; main thread, once. An error fails
// start-up.
std::expected<void, std::string> build(platform::shell::App& app);

// The tray has no commands or events of its own yet.
void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events);

#ifdef ZEDUV_TEST_HOOKS
// Commands through which the system tests look inside (none yet); not in the pages' bindings.
void register_test_commands(ipc::CommandTable& commands);
#endif

}  // namespace zeduv_lib::tray
