// The settings commands of the table.
#include "ipc/builder.hpp"
#include "settings/app_host.hpp"

namespace zeduv_lib::ipc {

void register_settings_commands(CommandTable& commands) {
    commands.on_main("load_settings", args(), &settings::load_settings);
    // The update_settings tool saves through this same function, so a change to its rules reaches
    // the pages and the tool alike.
    commands.on_main("save_settings", args("new_settings"), &settings::save_settings,
                     " Rejects settings that are out of range. See `SettingsManager::update`.");
}

}  // namespace zeduv_lib::ipc
