#pragma once
// The task that brings the MCP server in line with the `enabled` switch of `mcp_settings` after
// a saved change. Tasks run one after another, and each acts on the switch as the live settings
// hold it when the task's turn comes, so quick on-off-on-off saves end in the state of the last.

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "platform/async/runtime.hpp"
#include "settings/store.hpp"

namespace zeduv_lib::settings {

// The MCP server as the switch sees it; the MCP subsystem implements it.
class McpServer {
public:
    virtual ~McpServer() = default;
    virtual boost::asio::awaitable<std::expected<void, std::string>> start() = 0;
    virtual boost::asio::awaitable<void> stop() = 0;
};

// Stands in until the program has an MCP server: starting fails with this text, stopping does
// nothing.
class MissingMcpServer final : public McpServer {
public:
    boost::asio::awaitable<std::expected<void, std::string>> start() override;
    boost::asio::awaitable<void> stop() override;
};

class McpSwitch {
public:
    McpSwitch(platform::async::Runtime& runtime, std::shared_ptr<McpServer> server, SharedLiveSettings live);

    // Queues one switch task on the run time and returns at once.
    void request();

    struct State;

private:
    platform::async::Runtime* runtime_;
    std::shared_ptr<State> state_;
};

}  // namespace zeduv_lib::settings
