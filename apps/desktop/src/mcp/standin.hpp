#pragma once
// Stands in until the program has an MCP server: starting fails with "this build has no MCP
// server", stopping does nothing.

#include "mcp/mcp.hpp"

namespace zeduv_lib::mcp {

class StandInMcpServer final : public McpServer {
public:
    explicit StandInMcpServer(BridgeSettings settings = {}) : settings_(std::move(settings)) {}
    boost::asio::awaitable<std::expected<void, std::string>> start() override;
    boost::asio::awaitable<void> stop() override;
    const BridgeSettings& settings() const { return settings_; }

private:
    BridgeSettings settings_;
};

}  // namespace zeduv_lib::mcp
