#pragma once
// What start-up needs of the settings store: loading with the first-boot flag, the one-line
// summary, the live settings in the state store and the theme. Until the settings store lands
// these are the plain forms below; the lead points them at the store's own functions.

#include "platform/shell/app.hpp"
#include "settings/settings.hpp"

#include <filesystem>
#include <string>

namespace zeduv_lib::startup_settings {

struct Loaded {
    bool first_boot = false;
    settings::Settings settings;
};

// "settings.json" in the data directory: first boot when it is absent; defaults when unreadable.
Loaded load(const std::filesystem::path& data_dir);
std::string summary(const settings::Settings& s);
// Stores the live settings (and their `SettingsAccess` view).
void store_live(platform::shell::App& app, const settings::Settings& s);
// A copy of the live settings.
settings::Settings live_copy(platform::shell::App& app);
void apply_theme(platform::shell::App& app, const settings::Settings& s);

}  // namespace zeduv_lib::startup_settings
