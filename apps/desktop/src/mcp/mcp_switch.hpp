#pragma once
// The task that brings the MCP server in line with the `enabled` switch of `mcp_settings`, once
// at start-up and after every saved change of it. Tasks run one after another, and each acts on
// the switch as the live settings hold it when the task's turn comes, so quick on-off-on-off
// saves end in the state of the last. A server that fails to start is tried again, with a growing
// wait, while the switch stays on and no later change came.

#include <chrono>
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
    // A server that fails to start (a full disk, a folder that takes no file) is tried again
    // `first_retry` later, then twice as long each time, up to every 5 minutes; only the first
    // failure is logged at error level.
    McpSwitch(platform::async::Runtime& runtime, std::shared_ptr<McpServer> server, settings::SharedLiveSettings live,
              std::chrono::milliseconds first_retry = std::chrono::milliseconds(5000));

    // Queues one switch task on the run time and returns at once; the task logs under `target`.
    void request(std::string_view target) override;

    struct State;

private:
    platform::async::Runtime* runtime_;
    std::shared_ptr<State> state_;
};

}  // namespace zeduv_lib::mcp
