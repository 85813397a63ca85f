/*
 * Runs each request to switch the server as a coroutine on the run time. An async mutex puts the
 * tasks in order, and a request counter lets a waiting retry see that it is outdated. Each task
 * reads the live setting only once it holds the mutex, then starts or stops the server; a failed
 * start spawns a delayed successor.
 */
#include "mcp/mcp_switch.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/async/mutex.hpp"
#include "platform/log/log.hpp"

namespace zeduv_lib::mcp {

namespace asio = boost::asio;

// Held by shared pointer in every task, so it stays valid when the switch is destroyed before a
// task ends. The run time is a plain pointer and must outlive them.
struct McpSwitch::State {
    explicit State(std::shared_ptr<McpServer> s) : server(std::move(s)) {}
    platform::async::AsyncMutex order;
    std::shared_ptr<McpServer> server;
    settings::SharedLiveSettings live;
    platform::async::Runtime* runtime = nullptr;
    std::chrono::milliseconds first_retry{};
    // Counts the requests: a retry gives way to any request made after the one it retries.
    std::atomic<std::uint64_t> requests{0};
};

namespace {

constexpr std::chrono::milliseconds kLongestRetry{300000};

// A retry of zero marks a task made by a request; a positive one is a retry's wait. The target is
// only a view, so its text must outlive all retries.
asio::awaitable<void> switch_task(std::shared_ptr<McpSwitch::State> state, std::string_view target,
                                  std::uint64_t request, std::chrono::milliseconds retry) {
    if (retry.count() > 0) {
        asio::steady_timer timer(co_await asio::this_coro::executor, retry);
        co_await timer.async_wait(asio::use_awaitable);
        // Leaves before queueing for the mutex when a newer request has come during the wait.
        if (state->requests.load() != request) co_return;
    }
    auto lock = state->order.lock();
    auto turn = co_await std::move(lock);
    // Checked again because a request may have arrived while this retry waited for its turn.
    // Request tasks skip the check and always act.
    if (retry.count() > 0 && state->requests.load() != request) co_return;
    const bool enabled = state->live->with([](const auto& s) { return s.mcp_settings.enabled; });
    const auto& server = state->server;
    if (enabled) {
        auto start = server->start();
        auto started = co_await std::move(start);
        if (started) {
            platform::log::info(target, "[MCP] server running");
            co_return;
        }
        // With a first retry of 5 s the waits run 5, 10, 20, 40, 80, 160 and then 300 s, as 320 is
        // over the limit.
        const auto next = retry.count() > 0 ? std::min(retry * 2, kLongestRetry) : state->first_retry;
        if (retry.count() > 0)
            platform::log::debug(target, "[MCP] failed to start the server again: {}", started.error());
        else platform::log::error(target, "[MCP] failed to start the server: {}", started.error());
        // The retry is a new task, so this one ends and gives up the mutex instead of holding it
        // through the wait.
        state->runtime->spawn(switch_task(state, target, request, next), "mcp switch retry");
    } else {
        auto stop = server->stop();
        co_await std::move(stop);
    }
}

}  // namespace

McpSwitch::McpSwitch(platform::async::Runtime& runtime, std::shared_ptr<McpServer> server,
                     settings::SharedLiveSettings live, std::chrono::milliseconds first_retry)
    : runtime_(&runtime), state_(std::make_shared<State>(std::move(server))) {
    state_->live = std::move(live);
    state_->runtime = runtime_;
    state_->first_retry = first_retry;
}

void McpSwitch::request(std::string_view target) {
    // fetch_add returns the old count, so adding one gives this request's own number: the first
    // gets 1.
    const std::uint64_t request = state_->requests.fetch_add(1) + 1;
    runtime_->spawn(switch_task(state_, target, request, std::chrono::milliseconds(0)), "mcp switch");
}

}  // namespace zeduv_lib::mcp
