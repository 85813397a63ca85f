#pragma once
// The local MCP server as the rest of the core sees it. The state store holds it as
// `Service<McpServer>`; `install` stores it before the application is built, and the settings'
// MCP switch (settings/mcp_switch.hpp) starts or stops it: once at start-up and after every saved
// change of `mcp_settings.enabled`. `install` also adds the bridge's plugin "toolgate" to the
// shell: its setup hook makes the bridge state with the tool catalogue, its commands
// ("plugin:toolgate|status" and the rest) serve the pages, and its exit hook stops the server.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::shell {
class App;
}
namespace platform::json {
class TypeCollection;
}
namespace zeduv_lib::ipc {
class CommandTable;
class EventRegistry;
struct Signature;
}  // namespace zeduv_lib::ipc

namespace zeduv_lib::mcp {

// Where the server listens and the companion program that the ready-made client configurations
// name as the stdio command.
struct BridgeSettings {
    static constexpr std::uint16_t kPort = 43110;
    std::uint16_t port = kPort;
    std::filesystem::path bridge_path;
};

class McpServer {
public:
    virtual ~McpServer() = default;
    // Tasks on the run time; the switch runs one at a time.
    virtual boost::asio::awaitable<std::expected<void, std::string>> start() = 0;
    virtual boost::asio::awaitable<void> stop() = 0;
};

// Stores the server and adds the plugin; before the application runs.
void install(platform::shell::App& app, BridgeSettings settings);

// The plugin's commands that the pages call, with their answers, for the pages' bindings.
std::vector<ipc::Signature> page_commands(platform::json::TypeCollection& types);

#ifdef ZEDUV_TEST_HOOKS
// Commands through which the system tests drive the server's surroundings; not in the pages' bindings.
void register_test_commands(ipc::CommandTable& commands);
#endif

}  // namespace zeduv_lib::mcp
