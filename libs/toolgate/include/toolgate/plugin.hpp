// The bridge state: one McpServer per process, made from the Builder when the plugin is set up,
// which starts and stops the loopback server, rotates the token, keeps the discovery file and
// answers the plugin's commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "platform/json/json.hpp"
#include "toolgate/clients.hpp"
#include "toolgate/configs.hpp"
#include "toolgate/host.hpp"
#include "toolgate/secure_fs.hpp"
#include "toolgate/tool.hpp"
#include "toolgate/transport.hpp"

namespace toolgate {

inline constexpr std::string_view kPluginName = "toolgate";

struct Builder {
    std::vector<ToolDef> tools;
    std::optional<std::pair<std::string, std::string>> server_info;  // name, version
    std::optional<std::filesystem::path> data_dir;
    std::optional<std::filesystem::path> bridge_command;
    std::chrono::milliseconds access_request_timeout = std::chrono::seconds(120);
    std::optional<std::uint16_t> port;
    bool autostart = false;
    bool require_approval = false;
};

struct Status {
    bool running = false;
    std::optional<std::string> url;
    std::optional<std::uint16_t> port;
    std::vector<std::string> tools;
    std::vector<ConnectedClient> clients;
    std::vector<AccessRequest> pending_requests;
};

// The failure of start and rotate_token: the text of the failing step's error.
struct Error {
    std::string text;
};

class McpServer {
public:
    // Registry, server information, bridge directory and client table from the builder; fails
    // with the registry's text or the shell's when the data directory cannot be resolved.
    static std::expected<McpServer, std::string> make(AppHandle app, Builder builder);

    Status status() const;
    boost::asio::awaitable<std::expected<Status, Error>> start() const;
    boost::asio::awaitable<void> stop() const;
    std::expected<void, Error> rotate_token() const;
    // The configurations for the running server; nothing while it is stopped.
    std::optional<ConnectionConfigs> connection_configs() const;
    bool respond_access(std::uint64_t id, bool allow) const;

    const std::filesystem::path& data_dir() const;
    const AppHandle& app() const;

    // Test seams: the bind used by the port search and the server's limits.
    void set_transport(transport::BindFn bind, transport::Limits limits) const;

    struct Shared;

private:
    explicit McpServer(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}
    std::shared_ptr<Shared> s_;
};

// The plugin as the shell registers it: its setup hook makes the McpServer (and starts it when
// `autostart` is on); its commands are run by run_command; its exit hook runs McpServer::stop.
class Plugin {
public:
    explicit Plugin(Builder builder);
    // Takes the builder out of its slot and makes the state; an empty slot (a second call) fails.
    std::expected<McpServer, std::string> setup(AppHandle app);

private:
    std::mutex mutex_;
    std::optional<Builder> slot_;
};

// The plugin's commands: "start", "stop", "status", "connection_configs", "rotate_token",
// "respond_access" (arguments "id", "allow").
bool is_command(std::string_view name);
// Whether the command runs on the run time (start, stop) rather than at once.
bool is_async_command(std::string_view name);
// Runs a command: its JSON answer or its failure text; nothing when the name is not ours.
boost::asio::awaitable<std::optional<std::expected<std::string, std::string>>> run_command(const McpServer& server,
                                                                                           std::string_view name,
                                                                                           const nlohmann::json& args);

}  // namespace toolgate

template <>
inline const auto platform::json::description<toolgate::Status> = platform::json::record<toolgate::Status>(
    "Status", "toolgate::plugin", platform::json::field("running", &toolgate::Status::running),
    platform::json::field("url", &toolgate::Status::url), platform::json::field("port", &toolgate::Status::port),
    platform::json::field("tools", &toolgate::Status::tools),
    platform::json::field("clients", &toolgate::Status::clients),
    platform::json::field("pendingRequests", &toolgate::Status::pending_requests));
