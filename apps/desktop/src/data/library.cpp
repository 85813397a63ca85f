#include "data/library.hpp"

#include <memory>
#include <type_traits>

#include <boost/asio/awaitable.hpp>

#include "platform/async/runtime.hpp"
#include "platform/json/json.hpp"
#include "platform/log/fatal.hpp"
#include "platform/log/log.hpp"
#include "settings/app_host.hpp"
#include "zeduv_data/data/database.hpp"
#include "zeduv_data/data/library_commands.hpp"
#include "zeduv_data/data/queued_pattern.hpp"
#include "zeduv_data/log_targets.hpp"

namespace zeduv_lib::data {

namespace {

namespace zd = zeduv_data::data;
using platform::shell::App;


template <class T>
T& stored(App& app, std::string_view name) {
    auto* value = app.try_state<T>();
    if (!value) platform::log::fatal(fmt::format("state not managed for field: {}", name));
    return *value;
}

}  // namespace

void setup_library(App& app) {
    const auto& conn = stored<zd::SharedConnection>(app, "SharedConnection");
    const auto& settings = stored<zeduv_data::settings::SharedSettingsAccess>(app, "SettingsAccess");

    zd::BreathCyclePresetRepository presets(conn, settings);
    auto repaired = presets.repair_settings_references();
    if (!repaired) {
        platform::log::error(zeduv_data::log_targets::kApp, "failed to check settings preset references: {}",
                             zd::RepositoryError(repaired.error()).text());
    } else if (*repaired) {
        // Written under the live settings' lock; a failed save leaves the repair in memory only.
        settings::AppSettingsHost host(app);
        host.live().with([&host](const settings::Settings& record) { (void)settings::Manager::save(record, host); });
    }

    app.manage(zd::PresetStore(std::move(presets)));
    app.manage(zd::PlaylistStore(zd::PlaylistRepository(conn, settings)));
    app.manage(zd::NextBreathSessionQueue());
}

#ifdef ZEDUV_TEST_HOOKS
bool handle_library_test_command(App& app, platform::shell::Invoke& call) {
    const auto* queue = app.try_state<zd::NextBreathSessionQueue>();
    if (!queue || call.command != "test_queue_breathing_pattern") return false;
    auto value = call.arg<nlohmann::json>("entity");
    if (!value) return call.responder.reject(value.error()), true;
    auto pattern = platform::json::from_value<zd::QueuedPattern>(*value);
    if (!pattern) return call.responder.reject(call.invalid_args("entity", pattern.error().message())), true;
    queue->fill(std::move(*pattern));
    call.responder.resolve(nullptr);
    return true;
}
#endif

}  // namespace zeduv_lib::data
