#pragma once
// The subsystems that start-up and the command table reach through an interface, because they
// are built elsewhere: reminder scheduling (scheduler/scheduler.hpp), the updater, the session
// statistics, the custom visualizations and their previewer, the shortcuts runner, the tray, the
// auto-pause monitor and the MCP server. Each is held in the state store as a `Service<I>`; a
// subsystem replaces its stand-in (services/fakes.cpp) by giving start-up its own implementation
// in `Subsystems`, without touching the start-up sequence or the command table.

#include "platform/async/runtime.hpp"
#include "platform/shell/app.hpp"
#include "scheduler/scheduler.hpp"
#include "settings/mcp_switch.hpp"
#include "settings/settings.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zeduv_lib::services {

namespace asio = boost::asio;
using Json = nlohmann::json;
template <class T>
using Fallible = std::expected<T, std::string>;

class Updater {
public:
    virtual ~Updater() = default;
    virtual Json status() = 0;
    virtual asio::awaitable<Fallible<void>> check() = 0;
    virtual asio::awaitable<Fallible<void>> download() = 0;
    virtual asio::awaitable<Fallible<void>> restart_to_update() = 0;
    // The update loop, started once by start-up as a background task.
    virtual asio::awaitable<void> run_loop() = 0;
};

class SessionStatistics {
public:
    virtual ~SessionStatistics() = default;
    virtual asio::awaitable<Fallible<Json>> create(Json entity) = 0;
    virtual asio::awaitable<Fallible<Json>> aggregation(Json query) = 0;
    virtual asio::awaitable<Fallible<Json>> streaks(Json query) = 0;
    virtual asio::awaitable<Fallible<Json>> todays_progress() = 0;
    virtual asio::awaitable<Fallible<Json>> insights(Json query) = 0;
};

class CustomVisualizations {
public:
    virtual ~CustomVisualizations() = default;
    virtual asio::awaitable<Fallible<Json>> find_by_id(std::int32_t id) = 0;
    virtual asio::awaitable<Fallible<Json>> list() = 0;
    virtual asio::awaitable<Fallible<Json>> rename(platform::shell::App& app, std::int32_t id, std::string name) = 0;
    virtual asio::awaitable<Fallible<Json>> set_show_counter(platform::shell::App& app, std::int32_t id, bool show) = 0;
    virtual asio::awaitable<Fallible<void>> remove(platform::shell::App& app, std::int32_t id) = 0;
    virtual asio::awaitable<Fallible<void>> report_error(platform::shell::App& app, std::int32_t id,
                                                         std::int32_t revision, Json error) = 0;
    virtual asio::awaitable<Fallible<void>> clear_error(platform::shell::App& app, std::int32_t id,
                                                        std::int32_t revision) = 0;
};

class VisualizationPreviewer {
public:
    virtual ~VisualizationPreviewer() = default;
    virtual void host_ready() = 0;
    virtual void complete(std::uint32_t request_id, Json result) = 0;
};

class Shortcuts {
public:
    virtual ~Shortcuts() = default;
    virtual Fallible<std::vector<Json>> list_available() = 0;
    // Listens to "reminder-triggered" and "reminder-closed" to run the user's shortcuts.
    virtual void start_listeners(platform::shell::App& app) = 0;
};

// The MCP server as start-up and a saved change start and stop it.
using McpServer = settings::McpServer;

// How start-up brings up the subsystems it does not own; services/fakes.cpp gives stand-ins.
struct Subsystems {
    std::function<std::shared_ptr<VisualizationPreviewer>()> previewer;
    std::function<std::shared_ptr<SessionStatistics>()> statistics;
    std::function<std::shared_ptr<CustomVisualizations>()> custom_visualizations;
    std::function<std::shared_ptr<McpServer>()> mcp_server;
    // Builds the tray and stores its controller; an error fails start-up.
    std::function<Fallible<void>(platform::shell::App&)> build_tray;
    // Starts the reminder scheduler with the settings; runs on the run time, so it must not need
    // the main thread. An error fails start-up.
    std::function<asio::awaitable<Fallible<scheduler::ReminderScheduler>>(platform::shell::App*,
                                                                          settings::Settings)>
        start_scheduler;
    // Starts the auto-pause monitor, which reports to the scheduler.
    std::function<void(platform::shell::App&, scheduler::ReminderScheduler)> start_system_monitor;
    std::function<std::shared_ptr<Shortcuts>()> shortcuts;
    std::function<std::shared_ptr<Updater>(platform::shell::App&)> updater;
};

// The stand-ins, until each subsystem is built.
Subsystems fake_subsystems();

}  // namespace zeduv_lib::services
