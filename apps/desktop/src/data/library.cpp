/*
 * Puts the preset and playlist stores and the next-session queue into the state store, registers
 * the commands that reach them, and keeps the settings' preset references valid. setup_library has
 * to run before delete_playlist, which fetches its store from there. The reference repair is
 * shared by three paths: start-up, the deletion of a playlist and the late opening of the
 * database. That last path loops in a coroutine until an open succeeds, then swaps the connection
 * and repeats the preset sync and the repair against the opened database.
 */
#include "data/library.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ipc/command_table.hpp"
#include "ipc/events.hpp"
#include "platform/async/runtime.hpp"
#include "platform/log/log.hpp"
#include "settings/app_host.hpp"
#include "state/state.hpp"
#include "zeduv_data/data/database.hpp"
#include "zeduv_data/data/library_commands.hpp"
#include "zeduv_data/data/migrations.hpp"
#include "zeduv_data/data/queued_pattern.hpp"
#include "zeduv_data/log_targets.hpp"

namespace zeduv_lib::data {

namespace zd = zeduv_data::data;
using platform::shell::App;

void repair_settings_references(App& app, bool announce) {
    std::expected<bool, platform::sqlite::Error> repaired = false;
    {
        // The connection stays locked only inside this block, so saving and announcing below run
        // without it.
        auto conn = stored<zd::SharedConnection>(app).lock();
        zd::ConnectionPresetLookup lookup(*conn);
        repaired = stored<zeduv_data::settings::SharedSettingsAccess>(app)->repair_preset_references(lookup);
    }
    if (!repaired) {
        platform::log::error(zeduv_data::log_targets::kApp, "failed to check settings preset references: {}",
                             zd::RepositoryError(repaired.error()).text());
        return;
    }
    // No reference changed: nothing is saved and no event goes out, even with `announce`.
    if (!*repaired) return;
    // Written under the live settings' lock; a failed save leaves the repair in memory only.
    settings::AppSettingsHost host(app);
    host.live().with([&host](const settings::Settings& record) { (void)settings::Manager::save(record, host); });
    if (announce) host.emit_settings_changed();
}

boost::asio::awaitable<std::expected<void, std::string>> delete_playlist(App& app, std::int32_t id) {
    const auto store = stored<zd::PlaylistStore>(app);
    auto removed = store.remove(id);
    auto done = co_await std::move(removed);
    // Only a successful deletion can leave a reference dangling. A repair that fails is logged and
    // does not change the reply, which is still the deletion's result.
    if (done) repair_settings_references(app, true);
    co_return done;
}

namespace {

constexpr std::chrono::seconds kFirstAttempt{2};
constexpr std::chrono::seconds kLongestWait{300};

// The path and the callback are taken by value because the coroutine outlives the call that spawns
// it; the app is only pointed to and must outlive the loop.
boost::asio::awaitable<void> reopen(App* app, std::filesystem::path data_dir, std::function<void()> opened) {
    auto& runtime = *stored<std::shared_ptr<platform::async::Runtime>>(*app);
    std::chrono::seconds wait = kFirstAttempt;
    for (;;) {
        // The wait comes before the attempt, so the first try is 2 s after the coroutine starts.
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, wait);
        co_await timer.async_wait(boost::asio::use_awaitable);
        auto attempt = runtime.run_blocking([data_dir] { return zd::reopen_database(data_dir); });
        auto conn = co_await std::move(attempt);
        if (!conn) {
            platform::log::debug(zeduv_data::log_targets::kApp, "the database still cannot be opened: {}",
                                 conn.error());
            // Attempts have no limit; the waits in seconds grow 2, 4, 8, 16, 32, 64, 128, 256 and
            // then stay at 300, since 512 is over the cap.
            wait = std::min(wait * 2, kLongestWait);
            continue;
        }
        auto& shared = stored<zd::SharedConnection>(*app);
        // Must come before the steps below, since the preset sync and the repair both work through
        // this shared connection.
        shared.replace(std::move(*conn));
        // Building a preset store brings the built-in presets up to date in the database.
        {
            const zd::BreathCyclePresetRepository synced(shared,
                                                         stored<zeduv_data::settings::SharedSettingsAccess>(*app));
        }
        repair_settings_references(*app, true);
        // Runs after the repair, and may be empty. The pages are told last, so what they reload
        // already reflects the whole change.
        if (opened) opened();
        platform::log::info(zeduv_data::log_targets::kApp,
                            "the database at {} could be opened: the library and the statistics use it from now on",
                            (data_dir / zd::kDatabaseFileName).string());
        ipc::emit(*app, DataChanged{});
        co_return;
    }
}

}  // namespace

void take_database_again(App& app, std::filesystem::path data_dir, std::function<void()> opened) {
    stored<std::shared_ptr<platform::async::Runtime>>(app)->spawn(reopen(&app, std::move(data_dir), std::move(opened)),
                                                                  "database reopen");
}

void setup_library(App& app, bool repair) {
    const auto& conn = stored<zd::SharedConnection>(app);
    const auto& settings = stored<zeduv_data::settings::SharedSettingsAccess>(app);

    // Building the preset store brings the built-in presets up to date, so that a fallback finds
    // its preset.
    zd::BreathCyclePresetRepository presets(conn, settings);
    // The start-up repair is silent: changed settings are saved, but no event is emitted.
    if (repair) repair_settings_references(app, false);

    app.manage(zd::PresetStore(std::move(presets)));
    app.manage(zd::PlaylistStore(zd::PlaylistRepository(conn)));
    app.manage(zd::NextBreathSessionQueue());
}

void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events) {
    using ipc::args;
    commands.on_main("pop_queued_breathing_pattern", args(), &zd::NextBreathSessionQueue::take,
                     " Takes the next queued breathing session pattern if any.");
    commands.as_task("breath_cycle_preset_find_by_id", args("id"), &zd::PresetStore::find_by_id);
    commands.as_task("breath_cycle_preset_find_all", args(), &zd::PresetStore::find_all);
    commands.as_task("breath_cycle_preset_create", args("entity"), &zd::PresetStore::create);
    commands.as_task("breath_cycle_preset_update", args("entity"), &zd::PresetStore::update);
    commands.as_task("breath_cycle_preset_delete", args("id"), &zd::PresetStore::remove);
    commands.as_task("playlist_find_by_id", args("id"), &zd::PlaylistStore::find_by_id);
    commands.as_task("playlist_find_all", args(), &zd::PlaylistStore::find_all);
    commands.as_task("playlist_create", args("entity"), &zd::PlaylistStore::create);
    commands.as_task("playlist_update", args("entity"), &zd::PlaylistStore::update);
    // Bound to the free function rather than to the store's own `remove`, so that the settings
    // repair follows the deletion.
    commands.as_task("playlist_delete", args("id"), &delete_playlist);
    events.add<DataChanged>(commands.types());
}

#ifdef ZEDUV_TEST_HOOKS
// Fills the same queue that `pop_queued_breathing_pattern` takes from.
void register_test_commands(ipc::CommandTable& commands) {
    commands.on_main("test_queue_breathing_pattern", ipc::args("entity"), &zd::NextBreathSessionQueue::fill);
}
#endif

}  // namespace zeduv_lib::data
