#pragma once
// What start-up needs of the settings store: loading with the first-boot flag, the live settings
// in the state store and a copy of them.

#include "platform/shell/app.hpp"
#include "settings/settings.hpp"

namespace zeduv_lib::startup_settings {

struct Loaded {
    bool first_boot = false;
    settings::Settings settings;
};

// "settings.json" in the data directory, repaired: first boot when it was absent; defaults when
// unreadable.
Loaded load(platform::shell::App& app);
// Stores the live settings, their `SettingsAccess` view and the services of applying a change,
// and applies the loaded theme.
void store_live(platform::shell::App& app, const settings::Settings& s);
// A copy of the live settings.
settings::Settings live_copy(platform::shell::App& app);

}  // namespace zeduv_lib::startup_settings
