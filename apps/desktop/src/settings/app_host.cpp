#include "settings/app_host.hpp"

#include "services/services.hpp"
#include "state.hpp"

#include "platform/async/runtime.hpp"
#include "platform/fs/xdg.hpp"
#include "platform/log/fatal.hpp"
#include "platform/json/json.hpp"
#include "platform/shell/app.hpp"
#include "settings/access.hpp"
#include "settings/autostart.hpp"
#include "settings/mcp_switch.hpp"
#include "settings/theme.hpp"

namespace zeduv_lib::settings {

namespace {

template <class T>
T& stored(platform::shell::App& app, std::string_view name) {
    auto* value = app.try_state<std::shared_ptr<T>>();
    if (!value || !*value) platform::log::fatal(fmt::format("state not managed for field: {}", name));
    return **value;
}

// Until the reminder scheduler stores itself, a saved change has nothing to reschedule.
class NoScheduler final : public Rescheduler {
public:
    void reschedule() override { platform::log::debug(kTarget, "no reminder scheduler to reschedule"); }
};

}  // namespace

std::optional<std::filesystem::path> AppSettingsHost::data_dir() {
    return platform::fs::app_data_dir(app_.identifier());
}

LiveSettings& AppSettingsHost::live() { return stored<LiveSettings>(app_, "LiveSettings"); }

LaunchAtLogin& AppSettingsHost::launch_at_login() { return stored<LaunchAtLogin>(app_, "LaunchAtLogin"); }

void AppSettingsHost::set_theme(std::optional<Theme> theme) {
    auto* stored_controller = app_.try_state<std::shared_ptr<ThemeController>>();
    if (!stored_controller || !*stored_controller) platform::log::fatal("state not managed for field: ThemeController");
    std::shared_ptr<ThemeController> controller = *stored_controller;
    if (platform::shell::is_main_thread())
        controller->set(theme);
    else
        platform::shell::post_to_main([controller, theme] { controller->set(theme); });
}

void AppSettingsHost::switch_mcp_server(bool) { stored<McpSwitch>(app_, "McpSwitch").request(); }

void AppSettingsHost::reschedule() { stored<Rescheduler>(app_, "ReminderScheduler").reschedule(); }

void AppSettingsHost::emit_settings_changed() { app_.emit("settings-changed", nullptr); }

Settings live_copy(platform::shell::App& app) {
    AppSettingsHost host(app);
    return host.live().with([](const Settings& s) { return s; });
}

void install(platform::shell::App& app, Settings loaded) {
    auto live = std::make_shared<LiveSettings>(std::move(loaded));
    const auto theme = live->with([](const Settings& s) { return s.visuals.theme; });
    app.manage(live);
    app.manage(ds::SharedSettingsAccess(std::make_shared<LiveSettingsAccess>(live)));

    std::shared_ptr<LaunchAtLogin> login;
    if (auto autostart = XdgAutostart::from_environment(app.config().name))
        login = std::make_shared<XdgAutostart>(std::move(*autostart));
    else
        login = std::make_shared<UnavailableAutostart>("no autostart folder or executable path");
    app.manage(std::move(login));

    auto controller = std::make_shared<ThemeController>();
    controller->set(forced_theme(theme));
    app.manage(std::move(controller));

    if (!app.try_state<std::shared_ptr<platform::async::Runtime>>())
        app.manage(std::make_shared<platform::async::Runtime>());
    auto& runtime = stored<platform::async::Runtime>(app, "Runtime");
    // The server that start-up stored, else the stand-in of a build without one.
    std::shared_ptr<McpServer> server = std::make_shared<MissingMcpServer>();
    if (auto stored_server = try_stored<McpServer>(app)) server = std::move(stored_server);
    app.manage(std::make_shared<McpSwitch>(runtime, std::move(server), live));
    app.manage(SharedRescheduler(std::make_shared<NoScheduler>()));
}

Settings load_settings(platform::shell::App& app) {
    AppSettingsHost host(app);
    return Settings::load(host);
}

std::expected<void, std::string> save_settings(platform::shell::App& app, const Settings& new_settings) {
    AppSettingsHost host(app);
    if (auto updated = Settings::update(host, new_settings); !updated) return std::unexpected(updated.error().text());
    return {};
}

}  // namespace zeduv_lib::settings
