#include "mcp/standin.hpp"

namespace zeduv_lib::mcp {

boost::asio::awaitable<std::expected<void, std::string>> StandInMcpServer::start() {
    co_return std::unexpected(std::string("this build has no MCP server"));
}

boost::asio::awaitable<void> StandInMcpServer::stop() { co_return; }

}  // namespace zeduv_lib::mcp
