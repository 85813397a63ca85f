#include "data/library.hpp"

#include <memory>
#include <type_traits>

#include <boost/asio/awaitable.hpp>

#include "platform/async/runtime.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "settings/app_host.hpp"
#include "zeduv_data/data/database.hpp"
#include "zeduv_data/data/library_commands.hpp"
#include "zeduv_data/data/queued_pattern.hpp"

namespace zeduv_lib::data {

namespace {

namespace asio = boost::asio;
namespace pj = platform::json;
namespace zd = zeduv_data::data;
using platform::shell::App;
using platform::shell::Invoke;
using platform::shell::Responder;

constexpr std::string_view kTarget = "zeduv_lib";

// The program's asynchronous run time, shared through the state store.
using SharedRuntime = std::shared_ptr<platform::async::Runtime>;

template <class T>
T& stored(App& app, std::string_view name) {
    auto* value = app.try_state<T>();
    if (!value) zeduv_data::settings::panic(fmt::format("state not managed for field: {}", name));
    return *value;
}

// Answers a call with the command's result in its JSON form (null when it has none) or its error text.
template <class T>
asio::awaitable<void> answer_with(Responder responder, asio::awaitable<zd::CommandResult<T>> work) {
    auto result = co_await std::move(work);
    if (!result) {
        responder.reject(std::move(result.error()));
        co_return;
    }
    if constexpr (std::is_void_v<T>) responder.resolve(nullptr);
    else responder.resolve(pj::to_value(*result));
}

template <class T>
void spawn_answer(App& app, Invoke& call, asio::awaitable<zd::CommandResult<T>> work) {
    (*app.try_state<SharedRuntime>())->spawn(answer_with<T>(std::move(call.responder), std::move(work)),
                                                    call.command);
}

// The `entity` argument read with its record's reader; refused before the store is touched.
template <class T>
std::expected<T, std::string> entity_arg(const Invoke& call) {
    auto value = call.arg<nlohmann::json>("entity");
    if (!value) return std::unexpected(value.error());
    auto read = pj::from_value<T>(*value);
    if (!read) return std::unexpected(call.invalid_args("entity", read.error().message()));
    return std::move(*read);
}

// The five commands of one store, by the names of that store's family.
template <class Repo>
bool store_command(App& app, Invoke& call) {
    using Names = zd::LibraryCommandNames<Repo>;
    using Commands = zd::LibraryCommands<Repo>;
    const auto* store = app.try_state<zd::RepositoryMutex<Repo>>();
    if (call.command == Names::find_all) {
        spawn_answer(app, call, Commands::find_all(*store));
        return true;
    }
    if (call.command == Names::find_by_id || call.command == Names::remove) {
        auto id = call.arg<std::int32_t>("id");
        if (!id) return call.responder.reject(id.error()), true;
        if (call.command == Names::find_by_id) spawn_answer(app, call, Commands::find_by_id(*store, *id));
        else spawn_answer(app, call, Commands::remove(*store, *id));
        return true;
    }
    if (call.command == Names::create) {
        auto entity = entity_arg<typename Names::Payload>(call);
        if (!entity) return call.responder.reject(entity.error()), true;
        spawn_answer(app, call, Commands::create(*store, std::move(*entity)));
        return true;
    }
    if (call.command == Names::update) {
        auto entity = entity_arg<typename Names::Entity>(call);
        if (!entity) return call.responder.reject(entity.error()), true;
        spawn_answer(app, call, Commands::update(*store, std::move(*entity)));
        return true;
    }
    return false;
}

}  // namespace

std::expected<void, std::string> open_database(App& app, const std::filesystem::path& data_dir) {
    if (app.try_state<zd::SharedConnection>()) return {};
    auto conn = zd::prepare_database(data_dir);
    if (!conn) return std::unexpected(conn.error());
    app.manage(std::move(*conn));
    return {};
}

void setup_library(App& app) {
    const auto& conn = stored<zd::SharedConnection>(app, "SharedConnection");
    const auto& settings = stored<zeduv_data::settings::SharedSettingsAccess>(app, "SettingsAccess");

    zd::BreathCyclePresetRepository presets(conn, settings);
    auto repaired = presets.repair_settings_references();
    if (!repaired) {
        platform::log::error(kTarget, "failed to check settings preset references: {}",
                             zd::RepositoryError(repaired.error()).text());
    } else if (*repaired) {
        // Written under the live settings' lock; a failed save leaves the repair in memory only.
        settings::AppSettingsHost host(app);
        host.live().with([&host](const settings::Settings& record) { (void)settings::Manager::save(record, host); });
    }

    app.manage(zd::PresetStore(std::move(presets)));
    app.manage(zd::PlaylistStore(zd::PlaylistRepository(conn, settings)));
    app.manage(zd::NextBreathSessionQueue());
    if (!app.try_state<SharedRuntime>()) app.manage(std::make_shared<platform::async::Runtime>());
}

bool handle_library_command(App& app, Invoke& call) {
    const auto* queue = app.try_state<zd::NextBreathSessionQueue>();
    if (queue && call.command == "pop_queued_breathing_pattern") {
        call.responder.resolve(pj::to_value(zd::pop_queued_breathing_pattern(*queue)));
        return true;
    }
#ifdef ZEDUV_TEST_HOOKS
    // Test builds: fills the slot as the MCP tool does.
    if (queue && call.command == "test_queue_breathing_pattern") {
        auto pattern = entity_arg<zd::QueuedPattern>(call);
        if (!pattern) return call.responder.reject(pattern.error()), true;
        queue->fill(std::move(*pattern));
        call.responder.resolve(nullptr);
        return true;
    }
#endif
    if (!call.command.starts_with("breath_cycle_preset_") && !call.command.starts_with("playlist_")) return false;
    if (!app.try_state<zd::PlaylistStore>()) return false;  // before start-up has built the stores
    return store_command<zd::BreathCyclePresetRepository>(app, call) || store_command<zd::PlaylistRepository>(app, call);
}

}  // namespace zeduv_lib::data
