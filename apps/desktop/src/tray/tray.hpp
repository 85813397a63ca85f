#pragma once
// The tray icon and its menu as the rest of the core sees them. The state store holds the tray's
// state as `Service<TrayController>`; `build` makes the icon and the menu and stores it.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scheduler/tray_controller.hpp"

namespace platform::shell {
class App;
}

namespace zeduv_lib::tray {

// The pause state the scheduler and the system monitor show in the tray; the tray provides it.
using TrayController = scheduler::TrayController;

class TrayActions;

inline constexpr std::string_view kNormalIconFile = "tray_icon_osx.png";
inline constexpr std::string_view kPausedIconFile = "tray_icon_paused_osx.png";

// The folder of the files installed with the executable: the executable's own folder.
std::filesystem::path resource_dir();

// Builds the icon and the menu over the program's scheduler and updater, and stores the
// controller; main thread, once. An error (a tray image missing or unreadable, no indicator)
// fails start-up.
std::expected<void, std::string> build(platform::shell::App& app);

// A second launch of the program (from the applications menu, say) reached this instance: when no
// panel shows the tray icon, the settings window opens, the only way in then; otherwise nothing
// happens. Main thread.
void second_launch(platform::shell::App& app);

// The same with the parts given: loads both images from `resources`, builds the menu, stores the
// controller, then the tray icon, and logs "tray built". `is_paused` answers whether reminders
// are paused for any reason; `actions` serve the menu.
std::expected<void, std::string> build_tray(platform::shell::App& app, const std::filesystem::path& resources,
                                            std::shared_ptr<TrayActions> actions, std::function<bool()> is_paused);

}  // namespace zeduv_lib::tray
