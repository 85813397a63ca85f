#include "startup.hpp"

#include "build_info.hpp"
#include "data/library.hpp"
#include "onboarding.hpp"
#include "platform/fs/files.hpp"
#include "platform/fs/xdg.hpp"
#include "platform/log/fatal.hpp"
#include "platform/log/log.hpp"
#include "startup_settings.hpp"
#include "windows/windows.hpp"
#include "zeduv_data/data/database.hpp"
#include "zeduv_data/log_targets.hpp"
#include "zeduv_data/settings/manager.hpp"

#include <filesystem>

namespace zeduv_lib {

namespace {
constexpr std::string_view kTarget = zeduv_data::log_targets::kApp;
using platform::log::fatal;
using platform::shell::App;
namespace asio = boost::asio;

asio::awaitable<void> sync_mcp_server_task(App* app, bool enabled) {
    auto server = try_stored<services::McpServer>(*app);
    if (!server) co_return;
    if (enabled) {
        auto started = server->start();
        auto result = co_await std::move(started);
        if (result) platform::log::info(kTarget, "[MCP] server running");
        else platform::log::error(kTarget, "[MCP] failed to start the server: {}", result.error());
    } else {
        auto stopped = server->stop();
        co_await std::move(stopped);
    }
}

// The scheduler's start, in a form the blocking wait can carry (its result must be default-constructible).
asio::awaitable<std::optional<services::Fallible<scheduler::ReminderScheduler>>> start_scheduler(
    const services::Subsystems* subsystems, App* app, settings::Settings settings) {
    auto start = subsystems->start_scheduler(app, std::move(settings));
    co_return co_await std::move(start);
}

asio::awaitable<void> run_updater_loop(std::shared_ptr<services::Updater> updater) {
    auto loop = updater->run_loop();
    co_await std::move(loop);
}
}  // namespace

std::expected<void, std::string> setup_app(App& app, const ipc::Table& table,
                                           const window_position::WindowPosition& tracker,
                                           const services::Subsystems& subsystems) {
    // 1-2: the events first, so that every emit and listener below finds its name; then panics
    // are logged.
    app.manage(table.events);
    platform::log::install_panic_hook();
    platform::log::info(kTarget, "Zeduv {} starting (os={} arch={} debug={})", build_info::kVersion, build_info::kOs,
                        build_info::kArch, build_info::kDebug);

    // 4-11: the data directory and the database.
    const auto dir = platform::fs::app_data_dir(app.identifier());
    if (!dir) fatal("failed to resolve app data dir");
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) fatal(fmt::format("failed to create app data dir: {}", ec.message()));
    // One instance runs per user: a temporary file left beside a file we replace is from a
    // process that was killed while writing it.
    platform::fs::remove_stale_temporaries(*dir / zeduv_data::settings::kSettingsFileName);
    platform::fs::remove_stale_temporaries(tracker.path(app));
    auto connection = zeduv_data::data::prepare_database(*dir);
    if (!connection) fatal(connection.error());
    app.manage(std::move(*connection));

    // 12-16: the settings.
    auto loaded = startup_settings::load(app);
    const bool completed_onboarding = loaded.settings.completed_onboarding;
    const bool run_onboarding = loaded.first_boot || !completed_onboarding;
    platform::log::info(kTarget, "boot first_boot={} completed_onboarding={} run_onboarding={}", loaded.first_boot,
                        completed_onboarding, run_onboarding);
    if (platform::log::enabled(platform::log::Level::Info)) {
        platform::log::info(kTarget, "loaded settings: {}", loaded.settings.summary());
    }
    startup_settings::store_live(app, loaded.settings);

    // 17-20: the repositories; the preset store brings the built-in presets up to date and the
    // settings' preset references are repaired (and saved when that changed them).
    data::setup_library(app);
    provide(app, subsystems.statistics());
    provide(app, subsystems.custom_visualizations());
    const settings::Settings settings = startup_settings::live_copy(app);

    // 21-22: the theme was applied when the live settings were stored; the places of the two
    // small windows.
    if (auto placed = windows::place_micro_breath(app, tracker); !placed) return placed;
    if (auto placed = windows::place_notification(app); !placed) return placed;

    // 23: the tray.
    if (auto tray = subsystems.build_tray(app); !tray) return tray;

    // 24: the schedulers and what hangs off them.
    auto& runtime = **app.try_state<std::shared_ptr<platform::async::Runtime>>();
    platform::log::info(kTarget, "starting schedulers");
    auto started = *runtime.block_on(start_scheduler(&subsystems, &app, settings));
    if (!started) return std::unexpected(started.error());
    app.manage(*started);
    subsystems.start_system_monitor(app, *started);
    auto shortcuts = subsystems.shortcuts();
    provide(app, shortcuts);
    shortcuts->start_listeners(app);
    auto updater = subsystems.updater(app);
    provide(app, updater);
    runtime.spawn(run_updater_loop(updater), "updater loop");
    platform::log::info(kTarget, "schedulers started");

    // 25-26.
    if (run_onboarding) onboarding::run_onboarding(app, runtime);
    runtime.spawn(sync_mcp_server_task(&app, settings.mcp_settings.enabled), "mcp sync");
    return {};
}

}  // namespace zeduv_lib
