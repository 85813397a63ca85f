#pragma once
// Building the tray at start-up: the two images, the menu, the controller in the state store and
// the tray icon "settings" with its menu handler. Main thread only.

#include "platform/shell/app.hpp"
#include "tray/controller.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zeduv_lib::tray {

inline constexpr std::string_view kNormalIconFile = "tray_icon_osx.png";
inline constexpr std::string_view kPausedIconFile = "tray_icon_paused_osx.png";

// The folder of the files installed with the executable: the executable's own folder.
std::filesystem::path resource_dir();

// The controller as the state store holds it.
using SharedTrayController = std::shared_ptr<TrayController>;

// Loads both images from `resources` (a missing or unreadable one fails), builds the menu, stores
// the controller, then the tray icon, and logs "tray built". `is_paused` answers whether reminders
// are paused for any reason; `actions` serve the menu.
std::expected<void, std::string> build_tray(platform::shell::App& app, const std::filesystem::path& resources,
                                            std::shared_ptr<TrayActions> actions, std::function<bool()> is_paused);

}  // namespace zeduv_lib::tray
