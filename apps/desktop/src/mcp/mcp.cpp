/*
 * Connects the toolgate bridge to the shell as a plugin and as the stored McpServer. One shared
 * BridgeServer stands behind both: it begins with a configured builder and gains its server state
 * when the setup hook runs. Page commands and start or stop requests each take a copy of that
 * state and work on the copy in coroutines. Until setup has succeeded, commands are rejected,
 * start fails and stop does nothing.
 */
#include "mcp/mcp.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "ipc/command_table.hpp"
#include "mcp/catalogue.hpp"
#include "mcp/host.hpp"
#include "platform/async/runtime.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/app.hpp"
#include "state/state.hpp"
#include "toolgate/plugin.hpp"

namespace zeduv_lib::mcp {

namespace {

using platform::shell::App;

constexpr std::string_view kTarget = "zeduv_lib::mcp";
// Cut off incoming command names and put before the names in the page signatures, so both sides
// must use this same text.
constexpr std::string_view kCommandPrefix = "plugin:toolgate|";

// The bridge behind the server slot: its builder until the plugin's setup hook has made the
// bridge state, then that state.
class BridgeServer final : public McpServer {
public:
    explicit BridgeServer(toolgate::Builder builder) : plugin_(std::move(builder)) {}

    // The builder's work is done before the mutex is taken, so the lock covers only the storing of
    // the result. On failure the slot stays empty and the error goes back to the shell.
    std::expected<void, std::string> setup(App& app) {
        auto made = plugin_.setup(std::make_shared<DesktopHost>(app));
        if (!made) return std::unexpected(made.error());
        std::lock_guard lock(mutex_);
        server_.emplace(std::move(*made));
        return {};
    }

    // Returns a copy so that no caller holds the mutex across a co_await, where the coroutine
    // could resume on another thread.
    std::optional<toolgate::McpServer> bridge() const {
        std::lock_guard lock(mutex_);
        return server_;
    }

    boost::asio::awaitable<std::expected<void, std::string>> start() override {
        auto server = bridge();
        if (!server) co_return std::unexpected(std::string("the MCP server is not set up"));
        auto started = co_await server->start();
        // Only the text of the bridge's error is passed on, because McpServer reports failures as
        // strings.
        if (!started) co_return std::unexpected(std::move(started.error().text));
        co_return std::expected<void, std::string>{};
    }

    boost::asio::awaitable<void> stop() override {
        if (auto server = bridge()) co_await server->stop();
    }

private:
    toolgate::Plugin plugin_;
    mutable std::mutex mutex_;
    std::optional<toolgate::McpServer> server_;
};

platform::async::Runtime& runtime_of(App& app) { return *stored<std::shared_ptr<platform::async::Runtime>>(app); }

// "plugin:toolgate|<command>": every command runs on the run time and answers from there.
bool plugin_command(App& app, const std::shared_ptr<BridgeServer>& bridge, platform::shell::Invoke& call) {
    // Cuts by length without comparing the prefix, so the shell must pass only commands that carry
    // it: "plugin:toolgate|status" leaves "status". A name shorter than the prefix would make
    // substr throw.
    const std::string_view name = std::string_view(call.command).substr(kCommandPrefix.size());
    // False tells the shell that the command was not taken; the call has not been touched at this
    // point.
    if (!toolgate::is_command(name)) return false;
    auto server = bridge->bridge();
    if (!server) {
        call.responder.reject("the MCP server is not set up");
        return true;
    }
    // The lambda captures nothing and takes its arguments by value, so the coroutine frame owns
    // them. A capture or a view into the call could dangle once this function has returned.
    auto task = [](toolgate::McpServer server, std::string name, nlohmann::json args,
                   platform::shell::Responder responder) -> boost::asio::awaitable<void> {
        auto answer = co_await toolgate::run_command(server, name, args);
        if (!answer) responder.reject(fmt::format("Command plugin:toolgate|{} not found", name));
        else responder.answer_text(std::move(*answer));
    };
    // The task takes over the arguments and the responder, so the call must not be answered here
    // as well. Returning true means only that the command was accepted; its answer comes later.
    runtime_of(app).spawn(task(std::move(*server), std::string(name), std::move(call.args), std::move(call.responder)),
                          "mcp command");
    return true;
}

}  // namespace

// Builds the signatures by hand, with result types reflected into the caller's collection. A
// command without a result type, such as rotate_token, can still fail.
std::vector<ipc::Signature> page_commands(platform::json::TypeCollection& types) {
    auto command = [](std::string_view name, std::optional<platform::json::DataType> result, bool can_fail) {
        ipc::Signature s;
        s.name = std::string(kCommandPrefix) + std::string(name);
        s.is_async = true;
        s.result = std::move(result);
        s.can_fail = can_fail;
        return s;
    };
    std::vector<ipc::Signature> out = {
        command("status", platform::json::reflect<toolgate::Status>(types), false),
        command("connection_configs", platform::json::reflect<std::optional<toolgate::ConnectionConfigs>>(types),
                false),
        command("rotate_token", std::nullopt, true),
    };
    // Catches a name that the bridge does not know while the signatures are built, rather than
    // when a page first calls it.
    for (const auto& s : out)
        if (!toolgate::is_command(std::string_view(s.name).substr(kCommandPrefix.size())))
            throw std::logic_error("not a command of the MCP bridge: " + s.name);
    return out;
}

// Nothing listens yet after this: the bridge state is made in the setup hook, and the server runs
// only once start is called.
void install(App& app, BridgeSettings settings) {
    toolgate::Builder builder;
    builder.tools = catalogue();
    builder.port = settings.port;
    // An empty path leaves the builder's own bridge command in place.
    if (!settings.bridge_path.empty()) builder.bridge_command = settings.bridge_path;
    builder.access_request_timeout = std::chrono::seconds(120);
    // Starting is left to the holder of the McpServer, so setup alone does not open the port.
    builder.autostart = false;
    builder.require_approval = false;

    // The state store and the three hooks share ownership, so the object lives as long as any of
    // them holds it.
    auto bridge = std::make_shared<BridgeServer>(std::move(builder));
    provide<McpServer>(app, bridge);
    app.add_plugin({
        .name = std::string(toolgate::kPluginName),
        .setup = [bridge](App& app) { return bridge->setup(app); },
        .on_command = [bridge](App& app, platform::shell::Invoke& call) { return plugin_command(app, bridge, call); },
        // The server stops before anything else goes: its discovery file is removed and no client
        // reaches a program that is shutting down.
        .on_exit =
            [bridge](App& app) {
                // Setup may have failed or never run, and then there is nothing to stop.
                if (!bridge->bridge()) return;
                // Blocks until the stop has finished, so that the exit does not go on with the
                // server half closed.
                runtime_of(app).block_on(bridge->stop());
            },
    });
}

#ifdef ZEDUV_TEST_HOOKS
namespace {

// Keeps the main thread busy, so that the tools that run there have to wait for it.
void test_hold_main_thread(std::uint32_t seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

}  // namespace

void register_test_commands(ipc::CommandTable& commands) {
    commands.on_main("test_hold_main_thread", ipc::args("seconds"), &test_hold_main_thread);
}
#endif

}  // namespace zeduv_lib::mcp
