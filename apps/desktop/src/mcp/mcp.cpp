#include "mcp/mcp.hpp"

#include "mcp/standin.hpp"
#include "state.hpp"

namespace zeduv_lib::mcp {

void install(platform::shell::App& app, BridgeSettings settings) {
    provide<McpServer>(app, std::make_shared<StandInMcpServer>(std::move(settings)));
}

void register_commands(ipc::CommandTable&, ipc::EventRegistry&) {}

#ifdef ZEDUV_TEST_HOOKS
void register_test_commands(ipc::CommandTable&) {}
#endif

}  // namespace zeduv_lib::mcp
