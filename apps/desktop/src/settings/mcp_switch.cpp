/*
 * Starts or stops the MCP server from a coroutine on the async runtime, one task per request. The
 * tasks share a state block with the server, the live settings and a mutex that lets one task
 * through at a time. Each task holds its own reference to that block, so queued work can outlive
 * the McpSwitch. A failed start is only logged.
 */
#include "settings/mcp_switch.hpp"

#include "platform/async/mutex.hpp"
#include "platform/log/log.hpp"

namespace zeduv_lib::settings {

namespace asio = boost::asio;

struct McpSwitch::State {
    platform::async::AsyncMutex order;
    std::shared_ptr<McpServer> server;
    SharedLiveSettings live;
};

namespace {

asio::awaitable<void> switch_task(std::shared_ptr<McpSwitch::State> state) {
    auto lock = state->order.lock();
    auto turn = co_await std::move(lock);
    // Read once the turn is won, not at the request: after quick saves of on, off, on, waiting
    // tasks can all read on, so start() may run several times in a row.
    const bool enabled = state->live->with([](const Settings& s) { return s.mcp_settings.enabled; });
    if (enabled) {
        auto start = state->server->start();
        auto started = co_await std::move(start);
        if (started)
            platform::log::info(kTarget, "[MCP] server running");
        else
            platform::log::error(kTarget, "[MCP] failed to start the server: {}", started.error());
    } else {
        auto stop = state->server->stop();
        co_await std::move(stop);
    }
}

}  // namespace

asio::awaitable<std::expected<void, std::string>> MissingMcpServer::start() {
    co_return std::unexpected(std::string("this build has no MCP server"));
}

asio::awaitable<void> MissingMcpServer::stop() { co_return; }

McpSwitch::McpSwitch(platform::async::Runtime& runtime, std::shared_ptr<McpServer> server, SharedLiveSettings live)
    : runtime_(&runtime), state_(std::make_shared<State>()) {
    state_->server = std::move(server);
    state_->live = std::move(live);
}

void McpSwitch::request() { runtime_->spawn(switch_task(state_), "mcp switch"); }

}  // namespace zeduv_lib::settings
