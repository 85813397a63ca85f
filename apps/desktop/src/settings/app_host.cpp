/*
 * Ties `Manager`, which loads and updates the settings, to the running application. `install` puts
 * the live copy and the services into the state store, and `AppSettingsHost` finds them there when
 * `Manager` calls back. A host holds only a reference to the application, so each function builds
 * its own for the length of one call.
 */
#include "settings/app_host.hpp"

#include "ipc/command_table.hpp"
#include "ipc/events.hpp"
#include "platform/async/runtime.hpp"
#include "platform/fs/xdg.hpp"
#include "platform/shell/app.hpp"
#include "settings/access.hpp"
#include "settings/autostart.hpp"
#include "settings/theme.hpp"
#include "state/state.hpp"

namespace zeduv_lib::settings {

std::optional<std::filesystem::path> AppSettingsHost::data_dir() {
    return platform::fs::app_data_dir(app_.identifier());
}

LiveSettings& AppSettingsHost::live() { return *stored<SharedLiveSettings>(app_); }

LaunchAtLogin& AppSettingsHost::launch_at_login() { return *service<LaunchAtLogin>(app_); }

void AppSettingsHost::set_theme(std::optional<Theme> theme) {
    std::shared_ptr<ThemeController> controller = stored<std::shared_ptr<ThemeController>>(app_);
    // Off the main thread the change is only queued and may take effect after this returns. The
    // task owns a share of the controller, which keeps it alive until then.
    if (platform::shell::is_main_thread()) controller->set(theme);
    else platform::shell::post_to_main([controller, theme] { controller->set(theme); });
}

// The new value is not passed on; the switch receives just a request.
void AppSettingsHost::switch_mcp_server(bool) { service<McpServerSwitch>(app_)->request(kTarget); }

void AppSettingsHost::reschedule() {
    if (auto scheduler = try_stored<Rescheduler>(app_)) scheduler->reschedule();
    else platform::log::debug(kTarget, "no reminder scheduler to reschedule");
}

void AppSettingsHost::emit_settings_changed() { ipc::emit(app_, SettingsChanged{}); }

Loaded load_at_start(platform::shell::App& app) {
    AppSettingsHost host(app);
    Loaded out;
    // Asked before the load, so that a file written while loading could not hide a first boot.
    out.first_boot = !Manager::exists(host);
    out.settings = Manager::load(host);
    return out;
}

Settings live_copy(platform::shell::App& app) {
    AppSettingsHost host(app);
    return host.live().with([](const Settings& s) { return s; });
}

void install(platform::shell::App& app, Settings loaded) {
    auto live = std::make_shared<LiveSettings>(std::move(loaded));
    // Read from the live copy because `loaded` has been moved from.
    const auto theme = live->with([](const Settings& s) { return s.visuals.theme; });
    app.manage(live);
    // Built on the same shared object as the host's live copy, so both sides use one record and
    // one mutex.
    app.manage(ds::SharedSettingsAccess(std::make_shared<LiveSettingsAccess>(live)));

    if (auto autostart = XdgAutostart::from_environment(app.config().name, app.identifier()))
        provide<LaunchAtLogin>(app, std::make_shared<XdgAutostart>(std::move(*autostart)));
    else provide<LaunchAtLogin>(app, std::make_shared<StandInAutostart>("no autostart folder or executable path"));

    auto controller = std::make_shared<ThemeController>();
    // The theme is applied before the controller is stored, since the pointer is moved away in the
    // next step.
    controller->set(forced_theme(theme));
    app.manage(std::move(controller));
}

Settings load_settings(platform::shell::App& app) {
    AppSettingsHost host(app);
    return Manager::load(host);
}

std::expected<void, std::string> save_settings(platform::shell::App& app, const Settings& new_settings) {
    AppSettingsHost host(app);
    // The typed error is reduced to its text here, which is all the command's caller receives.
    if (auto updated = Manager::update(host, new_settings); !updated) return std::unexpected(updated.error().text());
    return {};
}

void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events) {
    commands.on_main("load_settings", ipc::args(), &load_settings);
    commands.on_main("save_settings", ipc::args("new_settings"), &save_settings,
                     " Rejects settings that are out of range. See `SettingsManager::update`.");
    events.add<SettingsChanged>(commands.types());
}

}  // namespace zeduv_lib::settings
