#include "mcp/mcp_switch.hpp"

#include "platform/async/mutex.hpp"
#include "platform/log/log.hpp"

namespace zeduv_lib::mcp {

namespace asio = boost::asio;

struct McpSwitch::State {
    explicit State(std::shared_ptr<McpServer> s) : server(std::move(s)) {}
    platform::async::AsyncMutex order;
    std::shared_ptr<McpServer> server;
    settings::SharedLiveSettings live;
};

namespace {

asio::awaitable<void> switch_task(std::shared_ptr<McpSwitch::State> state, std::string_view target) {
    auto lock = state->order.lock();
    auto turn = co_await std::move(lock);
    const bool enabled = state->live->with([](const auto& s) { return s.mcp_settings.enabled; });
    const auto& server = state->server;
    if (enabled) {
        auto start = server->start();
        auto started = co_await std::move(start);
        if (started) platform::log::info(target, "[MCP] server running");
        else platform::log::error(target, "[MCP] failed to start the server: {}", started.error());
    } else {
        auto stop = server->stop();
        co_await std::move(stop);
    }
}

}  // namespace

McpSwitch::McpSwitch(platform::async::Runtime& runtime, std::shared_ptr<McpServer> server,
                     settings::SharedLiveSettings live)
    : runtime_(&runtime), state_(std::make_shared<State>(std::move(server))) {
    state_->live = std::move(live);
}

void McpSwitch::request(std::string_view target) { runtime_->spawn(switch_task(state_, target), "mcp switch"); }

}  // namespace zeduv_lib::mcp
