/*
 * Loads the settings for start-up together with the first-boot flag, and forwards storing and
 * copying to settings.
 */
#include "startup_settings.hpp"

#include "settings/app_host.hpp"

namespace zeduv_lib::startup_settings {

Loaded load(platform::shell::App& app) {
    settings::AppSettingsHost host(app);
    Loaded out;
    // Asked before loading, so the flag tells of the store as start-up found it.
    out.first_boot = !settings::Settings::exists(host);
    out.settings = settings::Settings::load(host);
    return out;
}

void store_live(platform::shell::App& app, const settings::Settings& s) { settings::install(app, s); }

settings::Settings live_copy(platform::shell::App& app) { return settings::live_copy(app); }

}  // namespace zeduv_lib::startup_settings
