// The settings commands of the table. Placeholders until the settings store lands: the lead
// points these two lines at its `load_settings` and `save_settings`.
#include "ipc/builder.hpp"
#include "settings/settings.hpp"

namespace zeduv_lib::ipc {

namespace {
settings::Settings load_settings_placeholder(App&) { return settings::Settings{}; }
std::expected<void, std::string> save_settings_placeholder(App&, settings::Settings) {
    return std::unexpected("saving settings is not available in this build");
}
}  // namespace

void register_settings_commands(CommandTable& commands) {
    commands.on_main("load_settings", args(), &load_settings_placeholder);
    commands.on_main("save_settings", args("new_settings"), &save_settings_placeholder,
                     " Rejects settings that are out of range. See `SettingsManager::update`.");
}

}  // namespace zeduv_lib::ipc
