#pragma once
// The task that brings the MCP server in line with the `enabled` switch of `mcp_settings`, once
// at start-up and after every saved change of it. Tasks run one after another, and each acts on
// the switch as the live settings hold it when the task's turn comes, so quick on-off-on-off
// saves end in the state of the last.

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "mcp/mcp.hpp"
#include "platform/async/runtime.hpp"
#include "settings/followers.hpp"
#include "settings/store.hpp"

namespace zeduv_lib::mcp {

class McpSwitch final : public settings::McpServerSwitch {
public:
    McpSwitch(platform::async::Runtime& runtime, std::shared_ptr<McpServer> server, settings::SharedLiveSettings live);

    // Queues one switch task on the run time and returns at once; the task logs under `target`.
    void request(std::string_view target) override;

    struct State;

private:
    platform::async::Runtime* runtime_;
    std::shared_ptr<State> state_;
};

}  // namespace zeduv_lib::mcp
