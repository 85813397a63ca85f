#include "startup.hpp"

#include "build_info.hpp"
#include "custom_visualizations/custom_visualizations.hpp"
#include "data/library.hpp"
#include "data/storage_notice.hpp"
#include "mcp/mcp_switch.hpp"
#include "onboarding.hpp"
#include "platform/fs/files.hpp"
#include "platform/fs/xdg.hpp"
#include "platform/log/fatal.hpp"
#include "platform/log/log.hpp"
#include "scheduler/scheduler.hpp"
#include "settings/app_host.hpp"
#include "shortcuts/shortcuts.hpp"
#include "state/state.hpp"
#include "statistics/statistics.hpp"
#include "system_monitor/system_monitor.hpp"
#include "tray/tray.hpp"
#include "updater/updater.hpp"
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
}  // namespace

std::expected<void, std::string> setup_app(App& app, const ipc::Table& table,
                                           const window_position::WindowPosition& tracker) {
    // The events first, so that every emit and listener below finds its name; then panics
    // are logged.
    app.manage(table.events);
    platform::log::install_panic_hook();
    platform::log::info(kTarget, "Zeduv {} starting (os={} arch={} debug={})", build_info::kVersion, build_info::kOs,
                        build_info::kArch, build_info::kDebug);

    // The data directory and the database.
    const auto dir = platform::fs::app_data_dir(app.identifier());
    if (!dir) fatal("failed to resolve app data dir");
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) fatal(fmt::format("failed to create app data dir: {}", ec.message()));
    // One instance runs per user: a temporary file left beside a file we replace is from a
    // process that was killed while writing it.
    platform::fs::remove_stale_temporaries(*dir / zeduv_data::settings::kSettingsFileName);
    platform::fs::remove_stale_temporaries(tracker.path(app));
    // A damaged database is set aside and a full disk tolerated; the user is told below, once
    // the library stands.
    auto opened = zeduv_data::data::open_database_at_start(*dir);
    if (!opened) fatal(opened.error());
    const auto trouble = opened->trouble;
    app.manage(std::move(opened->conn));

    // The settings.
    auto loaded = settings::load_at_start(app);
    const bool completed_onboarding = loaded.settings.completed_onboarding;
    const bool run_onboarding = loaded.first_boot || !completed_onboarding;
    platform::log::info(kTarget, "boot first_boot={} completed_onboarding={} run_onboarding={}", loaded.first_boot,
                        completed_onboarding, run_onboarding);
    if (platform::log::enabled(platform::log::Level::Info)) {
        platform::log::info(kTarget, "loaded settings: {}", settings::summary(loaded.settings));
    }
    settings::install(app, loaded.settings);
    provide<settings::McpServerSwitch>(
        app, std::make_shared<mcp::McpSwitch>(*stored<std::shared_ptr<platform::async::Runtime>>(app),
                                              service<mcp::McpServer>(app), stored<settings::SharedLiveSettings>(app)));

    // The repositories; the preset store brings the built-in presets up to date and the
    // settings' preset references are repaired (and saved when that changed them), though not
    // against a database in memory, which holds none of the user's presets and playlists.
    data::setup_library(app, !(trouble && trouble->in_memory));
    // A library held in memory takes no writes once its built-in presets stand, so that nothing
    // done in this run, kept sessions included, goes where it would vanish at the end.
    if (trouble && trouble->in_memory) {
        auto& connection = stored<zeduv_data::data::SharedConnection>(app);
        if (auto closed = zeduv_data::data::allow_writes_only_at_start(connection); !closed)
            platform::log::warn(kTarget, "the database in memory still takes writes: {}", closed.error());
    }
    statistics::start(app, *dir);
    custom_visualizations::start(app);
    if (trouble) data::tell_user(data::storage_notice(*trouble));
    // A database in memory gives way to the one on disk once that can be opened.
    if (trouble && trouble->in_memory) data::take_database_again(app, *dir, [&app] { statistics::write_kept(app); });
    const settings::Settings live = settings::live_copy(app);

    // The theme was applied when the live settings were stored; the places of the two
    // small windows.
    if (auto placed = windows::place_micro_breath(app, tracker); !placed) return placed;
    if (auto placed = windows::place_notification(app); !placed) return placed;

    if (auto tray = tray::build(app); !tray) return tray;

    // The schedulers and what hangs off them.
    auto& runtime = *stored<std::shared_ptr<platform::async::Runtime>>(app);
    platform::log::info(kTarget, "starting schedulers");
    if (auto started = runtime.block_on(scheduler::start(app, live)); !started) {
        return std::unexpected(std::move(started.error()));
    }
    system_monitor::start(app);
    shortcuts::start(app);
    updater::start(app);
    platform::log::info(kTarget, "schedulers started");

    // Onboarding on a first start or until it was completed.
    if (run_onboarding) onboarding::run_onboarding(app, runtime);
    // The MCP server follows its switch, as after a saved change.
    service<settings::McpServerSwitch>(app)->request(kTarget);
    return {};
}

}  // namespace zeduv_lib
