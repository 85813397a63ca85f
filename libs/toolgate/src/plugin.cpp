/*
 * Runs the life cycle of the MCP server and offers it to the app as named commands. Plugin::setup
 * builds one McpServer, whose copies share one Shared block; start loads the token, opens the
 * port, serves requests and publishes the discovery file, and stop withdraws the address before it
 * closes the connections. running_mutex keeps start, stop and the clean-up after a failed server
 * from overlapping, while files_mutex keeps a token rotation in step with the published file.
 * Where they nest, running_mutex comes first, then files_mutex, then address_mutex.
 */
#include "toolgate/plugin.hpp"

#include <unistd.h>
#include <shared_mutex>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "platform/async/mutex.hpp"
#include "platform/log/log.hpp"
#include "toolgate/auth.hpp"
#include "toolgate/discovery.hpp"
#include "toolgate/protocol.hpp"
#include "toolgate/server.hpp"

namespace toolgate {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using transport::tcp;

namespace {
constexpr std::string_view kTarget = "toolgate::plugin";
// The warnings after a failed wait spell out 5s, so they have to change together with this value.
constexpr auto kShutdownWait = std::chrono::seconds(5);

// Suits IPv4, which is what listen_loopback binds; an IPv6 address would need brackets inside a
// URL.
std::string address_text(const tcp::endpoint& ep) { return fmt::format("{}:{}", ep.address().to_string(), ep.port()); }

Error io_error(const secure_fs::IoError& e) { return Error{e.text}; }

// System errors take their text from os_error, so socket and file failures read alike; other
// categories bring their own message.
Error net_error(const boost::system::error_code& ec) {
    if (ec.category() == boost::system::system_category()) return Error{secure_fs::os_error(ec.value()).text};
    return Error{ec.message()};
}

}  // namespace

struct Running {
    tcp::endpoint address;
    std::shared_ptr<transport::HttpServer> server;
    // Tells this server from later ones, so that a late failure report does not take down its
    // successor.
    std::uint64_t generation = 0;
};

// State common to the copies of an McpServer. The server's failure callback holds it weakly,
// because a strong reference would close a cycle: Shared owns the running server, and the server
// holds the callback.
struct McpServer::Shared {
    AppHandle app;
    std::filesystem::path data_dir;
    std::optional<std::filesystem::path> bridge_command;
    std::shared_ptr<const Registry> registry;
    std::shared_ptr<const ServerInfo> server_info;
    std::shared_ptr<Clients> clients;
    std::shared_ptr<auth::Guard> guard = std::make_shared<auth::Guard>();
    std::optional<std::uint16_t> port;

    // Start and stop hold this for their whole run.
    platform::async::AsyncMutex running_mutex;
    // Guarded by running_mutex, as is generation below, which grows by one with each server
    // started.
    std::optional<Running> running;
    std::uint64_t generation = 0;

    mutable std::shared_mutex address_mutex;
    // status and connection_configs go by this and not by `running`, so they answer without
    // waiting for running_mutex.
    std::optional<tcp::endpoint> address;

    // Held briefly around each token swap, discovery write and discovery removal, so that the
    // guard, the token file and the discovery file agree whatever the order of a rotation, a
    // start and a stop. Never held across a wait.
    std::mutex files_mutex;

    // Guards bind and limits. start copies them, so a change takes effect with the next start.
    mutable std::mutex transport_mutex;
    transport::BindFn bind = transport::system_bind();
    transport::Limits limits;

    std::optional<tcp::endpoint> current_address() const {
        std::shared_lock lock(address_mutex);
        return address;
    }
    void set_address(std::optional<tcp::endpoint> a) {
        std::unique_lock lock(address_mutex);
        address = a;
    }

    // With files_mutex held.
    std::expected<void, secure_fs::IoError> write_discovery_locked() const {
        // Without an address there is nothing to publish, so a rotation on a stopped server
        // succeeds without creating the file.
        const auto addr = current_address();
        if (!addr) return {};
        discovery::Discovery record;
        record.url = fmt::format("http://{}/mcp", address_text(*addr));
        record.port = addr->port();
        record.token = guard->token();
        record.pid = static_cast<std::uint32_t>(::getpid());
        record.app_name = server_info->name;
        record.identifier = app->identifier();
        return discovery::write(data_dir, record);
    }

    // Empties the address and removes the discovery file, as one step for a rotation.
    void withdraw() {
        // Without the lock a rotation could read the address just before it is cleared and write
        // the file again after its removal.
        std::lock_guard files(files_mutex);
        set_address(std::nullopt);
        if (auto removed = discovery::remove(data_dir); !removed)
            platform::log::warn(kTarget, "failed to remove the MCP discovery file: {}", removed.error().text);
    }
};

std::expected<McpServer, std::string> McpServer::make(AppHandle app, Builder builder) {
    auto registry = Registry::make(std::move(builder.tools));
    if (!registry) return std::unexpected(registry.error());
    auto s = std::make_shared<Shared>();
    s->registry = std::make_shared<const Registry>(std::move(*registry));
    if (builder.server_info)
        s->server_info =
            std::make_shared<const ServerInfo>(ServerInfo{builder.server_info->first, builder.server_info->second});
    else s->server_info = std::make_shared<const ServerInfo>(ServerInfo{app->package_name(), app->package_version()});
    if (builder.data_dir) {
        s->data_dir = *builder.data_dir;
    } else {
        auto dir = app->app_data_dir();
        if (!dir) return std::unexpected(dir.error());
        s->data_dir = *dir / "toolgate";
    }
    s->clients = std::make_shared<Clients>(builder.access_request_timeout, builder.require_approval);
    s->port = builder.port;
    s->bridge_command = builder.bridge_command;
    // app moves last, since the name, version and directory lookups above still use it.
    s->app = std::move(app);
    return McpServer(std::move(s));
}

Status McpServer::status() const {
    Status st;
    if (const auto addr = s_->current_address()) {
        st.running = true;
        st.url = fmt::format("http://{}/mcp", address_text(*addr));
        st.port = addr->port();
    }
    st.tools.reserve(s_->registry->tools().size());
    for (const ToolDef& tool : s_->registry->tools()) st.tools.push_back(tool.name);
    st.clients = s_->clients->connected();
    st.pending_requests = s_->clients->pending();
    return st;
}

namespace {

// Takes a server whose serving ended by itself out of the state, as a stop would, so that the
// status, the discovery file and the next start all see a stopped server.
asio::awaitable<void> forget_failed(std::weak_ptr<McpServer::Shared> weak, std::uint64_t generation) {
    auto s = weak.lock();
    if (!s) co_return;
    auto lock = co_await s->running_mutex.lock();
    // The lock may be granted after a stop or even after another start, so the generation decides
    // whether the failed server is still the current one.
    if (!s->running || s->running->generation != generation) co_return;
    s->running.reset();
    s->withdraw();
    s->clients->reset();
}

}  // namespace

asio::awaitable<std::expected<Status, Error>> McpServer::start() const {
    auto lock = co_await s_->running_mutex.lock();
    if (s_->running) co_return status();

    {
        std::lock_guard files(s_->files_mutex);
        if (auto made = secure_fs::create_private_dir(s_->data_dir); !made)
            co_return std::unexpected(io_error(made.error()));
        auto token = auth::load_or_create(s_->data_dir);
        if (!token) co_return std::unexpected(io_error(token.error()));
        // The guard gets its token before the port is opened, so even the first request is checked
        // against the right one.
        s_->guard->set_token(std::move(*token));
    }

    const McpHandler handler(s_->app, s_->registry, s_->server_info, s_->clients);
    transport::BindFn bind;
    transport::Limits limits;
    {
        std::lock_guard t(s_->transport_mutex);
        bind = s_->bind;
        limits = s_->limits;
    }
    auto acceptor = transport::listen_loopback(s_->app->executor(), s_->port, bind);
    if (!acceptor) co_return std::unexpected(net_error(acceptor.error()));
    boost::system::error_code ec;
    const tcp::endpoint address = acceptor->local_endpoint(ec);
    if (ec) co_return std::unexpected(net_error(ec));

    auto service = std::make_shared<const McpService>(handler);
    // The coroutine reaches `service` through the lambda object, so the router has to outlive each
    // awaitable it returns.
    transport::Router router = [service](const HttpRequest& request) -> asio::awaitable<HttpResponse> {
        const std::string_view target = request.target();
        // `/mcp?x=1` is cut to `/mcp`; without a question mark find gives npos and the whole
        // target stays. `/mcp/` does not match and gets the 404.
        const std::string_view path = target.substr(0, target.find('?'));
        if (path == "/mcp") co_return co_await service->handle(request);
        HttpResponse res{http::status::not_found, request.version()};
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = "Not Found";
        res.keep_alive(request.keep_alive());
        res.prepare_payload();
        co_return res;
    };
    const std::uint64_t generation = ++s_->generation;
    std::weak_ptr<Shared> weak = s_;
    auto executor = s_->app->executor();
    auto server = transport::HttpServer::start(
        std::move(*acceptor), s_->guard, std::move(router), limits, [weak, generation, executor](std::string error) {
            platform::log::error(kTarget, "MCP server stopped: {}", error);
            // Spawned and not run in place, because it has to wait for running_mutex. If serving
            // fails while start is still under way, it waits until `running` is set and can then
            // clear it.
            asio::co_spawn(executor, forget_failed(weak, generation), asio::detached);
        });

    // Set before the file is written, because write_discovery_locked reads it. If a rotation slips
    // in between, the write below asks the guard again and so publishes the newer token.
    s_->set_address(address);
    std::expected<void, secure_fs::IoError> published;
    {
        std::lock_guard files(s_->files_mutex);
        published = s_->write_discovery_locked();
        // Cleared under the same lock, so that a later rotation does not publish a server that is
        // about to stop.
        if (!published) s_->set_address(std::nullopt);
    }
    if (!published) {
        // The server is already accepting by now, so it has to be stopped explicitly; `running` is
        // still empty, and a later stop would not reach it.
        server->stop();
        if (!co_await server->wait(kShutdownWait))
            platform::log::warn(kTarget, "MCP server did not shut down within 5s");
        co_return std::unexpected(io_error(published.error()));
    }
    platform::log::info(kTarget, "MCP server listening on http://{}/mcp", address_text(address));
    s_->running = Running{address, std::move(server), generation};
    co_return status();
}

asio::awaitable<void> McpServer::stop() const {
    auto lock = co_await s_->running_mutex.lock();
    if (!s_->running) co_return;
    Running running = std::move(*s_->running);
    s_->running.reset();
    // Withdrawing first keeps new clients from picking up an address that is about to close.
    s_->withdraw();
    running.server->stop();
    if (!co_await running.server->wait(kShutdownWait))
        platform::log::warn(kTarget, "MCP server did not shut down within 5s");
    // The decisions are forgotten after the wait, so requests that finish during it still find
    // theirs.
    s_->clients->reset();
    platform::log::info(kTarget, "MCP server stopped");
}

// Does not take running_mutex, so it can run while a start or stop is waiting. The steps are token
// file, guard, client decisions, discovery file; an error from the last one leaves the new token
// in force.
std::expected<void, Error> McpServer::rotate_token() const {
    std::lock_guard files(s_->files_mutex);
    if (auto made = secure_fs::create_private_dir(s_->data_dir); !made) return std::unexpected(io_error(made.error()));
    auto token = auth::rotate(s_->data_dir);
    if (!token) return std::unexpected(io_error(token.error()));
    s_->guard->set_token(std::move(*token));
    s_->clients->reset();
    if (auto written = s_->write_discovery_locked(); !written) return std::unexpected(io_error(written.error()));
    return {};
}

std::optional<ConnectionConfigs> McpServer::connection_configs() const {
    const auto addr = s_->current_address();
    if (!addr) return std::nullopt;
    const std::string token = s_->guard->token();
    std::optional<BridgeLaunch> bridge;
    if (s_->bridge_command) {
        // Display text of the path: bytes that are not UTF-8 become U+FFFD.
        std::string command;
        const std::string raw = s_->bridge_command->string();
        for (std::size_t i = 0; i < raw.size();) {
            const auto c = static_cast<unsigned char>(raw[i]);
            const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
            // Checks the lead byte's length and the continuation bytes. In `caf\xE9/x` the byte E9
            // announces three bytes, but `/` is no continuation byte, so E9 alone is replaced and
            // the scan resumes at `/`.
            bool ok = len > 0 && i + len <= raw.size();
            for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(raw[i + k]) & 0xC0) == 0x80;
            if (ok) command.append(raw, i, len), i += len;
            else command.append("\xEF\xBF\xBD"), ++i;
        }
        bridge = BridgeLaunch{std::move(command), {"--app-id", s_->app->identifier()}};
    }
    return render_configs(s_->server_info->name, fmt::format("http://{}/mcp", address_text(*addr)), token, bridge);
}

bool McpServer::respond_access(std::uint64_t id, bool allow) const { return s_->clients->respond(*s_->app, id, allow); }

const std::filesystem::path& McpServer::data_dir() const { return s_->data_dir; }
const AppHandle& McpServer::app() const { return s_->app; }

void McpServer::set_transport(transport::BindFn bind, transport::Limits limits) const {
    std::lock_guard t(s_->transport_mutex);
    s_->bind = std::move(bind);
    s_->limits = limits;
}

Plugin::Plugin(Builder builder) : slot_(std::move(builder)) {}

std::expected<McpServer, std::string> Plugin::setup(AppHandle app) {
    std::optional<Builder> builder;
    {
        std::lock_guard lock(mutex_);
        builder = std::move(slot_);
        // A moved-from optional still counts as filled, so this reset is what makes a second setup
        // fail. The builder is spent even when make fails.
        slot_.reset();
    }
    if (!builder) return std::unexpected(std::string("the MCP bridge is already set up"));
    const bool autostart = builder->autostart;
    auto server = McpServer::make(std::move(app), std::move(*builder));
    if (!server) return server;
    if (autostart) {
        // setup returns without waiting, so a failed start shows up in the log and not in its
        // result. The captured copy keeps the shared state alive until the start is done.
        asio::co_spawn(
            server->app()->executor(),
            [server = *server]() -> asio::awaitable<void> {
                auto started = co_await server.start();
                if (!started) platform::log::error(kTarget, "failed to start the MCP server: {}", started.error().text);
            },
            asio::detached);
    }
    return server;
}

// These names must match the branches of run_command, which yields nullopt for others.
bool is_command(std::string_view name) {
    return name == "start" || name == "stop" || name == "status" || name == "connection_configs" ||
           name == "rotate_token" || name == "respond_access";
}

bool is_async_command(std::string_view name) { return name == "start" || name == "stop"; }

// The outer optional tells an unknown command from a known one; inside, the value is JSON text and
// the error is plain text. name and args are borrowed, so they must live until the awaitable has
// finished.
asio::awaitable<std::optional<std::expected<std::string, std::string>>> run_command(const McpServer& server,
                                                                                    std::string_view name,
                                                                                    const nlohmann::json& args) {
    using Out = std::expected<std::string, std::string>;
    if (name == "start") {
        auto started = co_await server.start();
        if (!started) co_return Out(std::unexpected(started.error().text));
        co_return Out(platform::json::to_text(*started));
    }
    if (name == "stop") {
        co_await server.stop();
        co_return Out(platform::json::to_text(server.status()));
    }
    if (name == "status") co_return Out(platform::json::to_text(server.status()));
    if (name == "connection_configs") {
        const auto configs = server.connection_configs();
        co_return Out(configs ? platform::json::to_text(*configs) : std::string("null"));
    }
    if (name == "rotate_token") {
        auto rotated = server.rotate_token();
        if (!rotated) co_return Out(std::unexpected(rotated.error().text));
        co_return Out(std::string("null"));
    }
    if (name == "respond_access") {
        auto invalid = [&](std::string_view key, std::string_view reason) {
            return Out(std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", key, name, reason)));
        };
        const auto id = args.is_object() ? args.find("id") : args.end();
        if (!args.is_object() || id == args.end()) co_return invalid("id", "missing required key id");
        // JSON built in code may hold a non-negative number as signed, and that is accepted too.
        // The test against 0 keeps -1 from turning into a huge id in the conversion below.
        if (!id->is_number_unsigned() && !(id->is_number_integer() && id->get<std::int64_t>() >= 0))
            co_return invalid("id", "expected an unsigned integer");
        const auto allow = args.find("allow");
        if (allow == args.end()) co_return invalid("allow", "missing required key allow");
        if (!allow->is_boolean()) co_return invalid("allow", "expected a boolean");
        co_return Out(server.respond_access(id->get<std::uint64_t>(), allow->get<bool>()) ? "true" : "false");
    }
    co_return std::nullopt;
}

}  // namespace toolgate
