#include "bridge.hpp"

#include <array>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "event_stream.hpp"
#include "platform/fs/files.hpp"
#include "platform/json/json.hpp"

namespace stdio_bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

namespace {

// Far above any answer of the server (a preview's frames are a few megabytes).
constexpr std::size_t kAnswerSizeLimit = 256 * 1024 * 1024;
constexpr std::string_view kReopenId = "mcp-stdio-bridge-reinitialize";

// Header values are visible ASCII; anything else a client calls itself is left out.
std::string header_safe(std::string_view text) {
    std::string out;
    for (unsigned char c : text)
        if (c >= 0x20 && c < 0x7f) out.push_back(static_cast<char>(c));
    return out.substr(0, 100);
}

std::string host_header(const Target& target) {
    return target.host == "::1" ? fmt::format("[::1]:{}", target.port) : fmt::format("{}:{}", target.host, target.port);
}

std::string excerpt(std::string_view body) {
    std::string out = header_safe(body.substr(0, 200));
    return out.empty() ? std::string() : ": " + out;
}

// Whether the process is stopped (by a signal or a debugger): the state in /proc/<pid>/stat.
bool stopped(pid_t pid) {
    if (pid <= 0) return false;
    auto stat = platform::fs::read_file(fmt::format("/proc/{}/stat", pid));
    if (!stat) return false;
    // "pid (name) S ...": the name may hold anything, the state follows its last ")".
    const auto close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size()) return false;
    const char state = (*stat)[close + 2];
    return state == 'T' || state == 't';
}

// Why a request got no answer from a server that did not answer a ping either.
std::string no_answer(const Target& target, std::chrono::milliseconds limit) {
    const double seconds = std::chrono::duration<double>(limit).count();
    if (stopped(target.pid))
        return fmt::format(
            "Zeduv's MCP server has not answered within {:g} s: Zeduv (process {}) is stopped; let it go on with "
            "`kill -CONT {}`",
            seconds, target.pid, target.pid);
    return fmt::format(
        "Zeduv's MCP server at {} has not answered within {:g} s, nor a ping: Zeduv (process {}) does not "
        "respond; restart it",
        target.url, seconds, target.pid);
}

void request_headers(http::request<http::string_body>& request, const Target& target, std::string_view user_agent,
                     const std::optional<std::string>& session, const std::optional<std::string>& protocol_version) {
    request.set(http::field::host, host_header(target));
    request.set(http::field::content_type, "application/json");
    request.set(http::field::accept, "application/json, text/event-stream");
    request.set(http::field::authorization, "Bearer " + target.token);
    request.set(http::field::user_agent, user_agent);
    if (session) request.set("Mcp-Session-Id", *session);
    if (protocol_version) request.set("MCP-Protocol-Version", *protocol_version);
    request.keep_alive(false);
}

}  // namespace

std::string one_line(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (char c : json)
        if (c != '\n' && c != '\r') out.push_back(c);
    return out;
}

struct Bridge::Message {
    std::string text;
    nlohmann::json id;  // null when the message has none
    bool has_id = false;
    std::string method;  // empty for the client's answers to the server's requests
    bool is_request() const { return has_id && !method.empty(); }
};

struct Bridge::Connection {
    explicit Connection(asio::any_io_executor ex) : socket(ex) {}
    tcp::socket socket;
    beast::flat_buffer buffer;
    Target target;
};

// One request's wait for its answer: the connection the answer is read from (none between two),
// whether the wait is over, and why the bridge gave up on it.
struct Bridge::Watch {
    explicit Watch(asio::any_io_executor ex) : timer(ex) {}
    asio::steady_timer timer;
    tcp::socket* socket = nullptr;
    bool done = false;
    std::optional<std::string> gave_up;
};

Bridge::Bridge(asio::any_io_executor executor, std::filesystem::path dir, std::string version, Write write, Say say,
               Explain explain)
    : executor_(executor),
      dir_(std::move(dir)),
      version_(std::move(version)),
      write_(std::move(write)),
      say_(std::move(say)),
      wake_(executor),
      user_agent_("mcp-stdio-bridge/" + version_),
      explain_(std::move(explain)) {}

std::string Bridge::unreachable(const std::optional<StaleFile>& file) {
    std::string text = explain_ ? explain_(file) : std::string(kNotRunning);
    if (told_unreachable_ != text) say_(text);
    told_unreachable_ = text;
    return text;
}

Bridge::~Bridge() = default;

void Bridge::receive(std::string line) {
    lines_.push_back(std::move(line));
    wake();
}

void Bridge::end_of_input() {
    ended_ = true;
    wake();
}

void Bridge::wake() { wake_.cancel(); }

void Bridge::answer_error(const Message& message, std::string_view text) {
    if (!message.is_request()) return;
    nlohmann::ordered_json error = nlohmann::ordered_json::object();
    error["code"] = kBridgeError;
    error["message"] = text;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = nlohmann::ordered_json::parse(message.id.dump());
    out["error"] = std::move(error);
    write_(out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

asio::awaitable<void> Bridge::run() {
    for (;;) {
        while (lines_.empty() && !ended_) {
            wake_.expires_at(asio::steady_timer::time_point::max());
            co_await wake_.async_wait(asio::as_tuple(use_awaitable));
        }
        if (lines_.empty()) break;
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;

        auto parsed = platform::json::parse(line);
        if (!parsed || !(parsed->is_object() || parsed->is_array())) {
            const std::string why = parsed ? std::string("not a JSON-RPC message") : parsed.error().message();
            say_(fmt::format("a line of standard input is not JSON: {}", why));
            nlohmann::ordered_json out = {
                {"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "Parse error: " + why}}}};
            write_(out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
            continue;
        }
        Message message;
        if (parsed->is_object()) {
            if (auto id = parsed->find("id"); id != parsed->end() && !id->is_null()) {
                message.id = *id;
                message.has_id = true;
            }
            if (auto method = parsed->find("method"); method != parsed->end() && method->is_string())
                message.method = method->get<std::string>();
        }
        message.text = std::move(line);

        const bool initialize = message.method == "initialize";
        if (initialize) {
            // A new session begins; the server's name for it comes with the answer.
            initialize_ = message.text;
            session_.reset();
            protocol_version_.reset();
            const auto& params = (*parsed)["params"];
            if (params.is_object() && params.contains("clientInfo") && params["clientInfo"].is_object() &&
                params["clientInfo"].contains("name") && params["clientInfo"]["name"].is_string()) {
                const std::string name = header_safe(params["clientInfo"]["name"].get<std::string>());
                user_agent_ = "mcp-stdio-bridge/" + version_ + (name.empty() ? "" : " (" + name + ")");
            }
        }

        std::string failure;
        auto connection = co_await open(message, failure);
        if (!connection) {
            answer_error(message, failure);
            continue;
        }
        ++in_flight_;
        if (initialize) {
            // What follows the handshake needs its session.
            co_await forward(std::move(message), std::move(connection));
        } else {
            asio::co_spawn(executor_, forward(std::move(message), std::move(connection)), asio::detached);
        }
    }
    while (in_flight_ > 0) {
        wake_.expires_at(asio::steady_timer::time_point::max());
        co_await wake_.async_wait(asio::as_tuple(use_awaitable));
    }
    co_await close_session();
}

// Connects to the server the discovery file names and sends the message. A server that cannot be
// reached is looked up again once, in case it moved while the file was being read.
asio::awaitable<std::unique_ptr<Bridge::Connection>> Bridge::open(const Message& message, std::string& failure) {
    std::optional<Target> tried;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto target = read_target(dir_);
        if (!target) {
            if (target.error().not_running) {
                failure = unreachable(std::nullopt);
            } else {
                say_(target.error().message);
                failure = fmt::format("cannot reach Zeduv's MCP server: {}", target.error().message);
            }
            co_return nullptr;
        }
        if (tried && *tried == *target) break;
        tried = *target;
        if (last_target_ && (last_target_->host != target->host || last_target_->port != target->port)) {
            say_(fmt::format("Zeduv's MCP server is now at {}", target->url));
            // A server elsewhere is another server: a session of the old one means nothing there.
            if (session_ && message.method != "initialize") {
                last_target_ = *target;
                co_await reopen_session();
            }
        }
        last_target_ = *target;

        auto connection = std::make_unique<Connection>(executor_);
        connection->target = *target;
        boost::system::error_code ec;
        const auto address = asio::ip::make_address(target->host, ec);
        if (!ec) {
            std::tie(ec) = co_await connection->socket.async_connect(tcp::endpoint(address, target->port),
                                                                     asio::as_tuple(use_awaitable));
        }
        if (ec) continue;

        http::request<http::string_body> request{http::verb::post, target->path, 11};
        request_headers(request, *target, user_agent_, session_, protocol_version_);
        request.body() = message.text;
        request.prepare_payload();
        std::tie(ec, std::ignore) =
            co_await http::async_write(connection->socket, request, asio::as_tuple(use_awaitable));
        if (ec) continue;
        if (told_unreachable_) say_(fmt::format("Zeduv's MCP server is running at {}", target->url));
        told_unreachable_.reset();
        co_return connection;
    }
    // A discovery file whose server does not answer: left by a Zeduv that ended, or a server that
    // hangs.
    failure = unreachable(tried ? std::optional<StaleFile>(StaleFile{dir_ / "mcp.json", tried->pid, tried->url})
                                : std::nullopt);
    co_return nullptr;
}

asio::awaitable<void> Bridge::forward(Message message, std::unique_ptr<Connection> connection) {
    bool answered = false;
    std::string failure;
    auto watch = std::make_shared<Watch>(executor_);
    asio::co_spawn(executor_, watch_answer(watch, connection->target), asio::detached);
    try {
        co_await exchange(message, std::move(connection), answered, failure, *watch);
    } catch (const std::exception& e) {
        failure = fmt::format("the bridge failed: {}", e.what());
    }
    watch->done = true;
    watch->timer.cancel();
    if (watch->gave_up && !answered) {
        failure = *watch->gave_up;
        if (!message.is_request()) say_(failure);
    }
    if (!answered && message.is_request()) {
        if (failure.empty()) failure = "Zeduv's MCP server closed the connection before answering";
        say_(failure);
        answer_error(message, failure);
    }
    --in_flight_;
    wake();
}

// Reads the answer to a message sent, and sends it again when the server asks for a new token
// or a new session, once each.
asio::awaitable<void> Bridge::exchange(const Message& message, std::unique_ptr<Connection> connection, bool& answered,
                                       std::string& failure, Watch& watch) {
    bool retried_token = false;
    bool retried_session = false;
    for (;;) {
        watch.socket = &connection->socket;
        const bool again = co_await read_answer(*connection, message, answered, false, failure);
        watch.socket = nullptr;
        if (!again || watch.gave_up) break;
        // The server wants something else of the bridge: a new token, or a new session.
        const bool token = failure == "401";
        if (token ? retried_token : retried_session) {
            failure = token ? "Zeduv's MCP server refused the token of its own discovery file"
                            : "Zeduv's MCP server no longer knows this session";
            break;
        }
        (token ? retried_token : retried_session) = true;
        if (!token) co_await reopen_session();
        failure.clear();
        connection = co_await open(message, failure);
        if (!connection) break;
    }
}

// Waits for the answer to one request: each time the limit passes without it, the server is asked
// whether it answers at all; when it does not, the wait is given up and the connection closed, so
// that the request is answered with why.
asio::awaitable<void> Bridge::watch_answer(std::shared_ptr<Watch> watch, Target target) {
    for (;;) {
        watch->timer.expires_after(answer_limit_);
        co_await watch->timer.async_wait(asio::as_tuple(use_awaitable));
        if (watch->done) co_return;
        const bool alive = co_await server_answers(target);
        if (watch->done) co_return;
        if (alive) continue;
        watch->gave_up = no_answer(target, answer_limit_);
        if (watch->socket) {
            boost::system::error_code ignored;
            watch->socket->close(ignored);
        }
        co_return;
    }
}

// Whether the server answers at all: a ping on a connection of its own, any HTTP answer within
// kPingWait counting. A server busy with a long call answers it; a stopped or hung one does not.
asio::awaitable<bool> Bridge::server_answers(const Target& target) {
    auto socket = std::make_shared<tcp::socket>(executor_);
    asio::steady_timer limit(executor_, kPingWait);
    limit.async_wait([socket](boost::system::error_code ec) {
        if (ec) return;
        boost::system::error_code ignored;
        socket->close(ignored);
    });
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(target.host, ec);
    if (!ec)
        std::tie(ec) =
            co_await socket->async_connect(tcp::endpoint(address, target.port), asio::as_tuple(use_awaitable));
    if (!ec) {
        http::request<http::string_body> request{http::verb::post, target.path, 11};
        request_headers(request, target, user_agent_, session_, protocol_version_);
        request.body() = R"({"jsonrpc":"2.0","id":"mcp-stdio-bridge-ping","method":"ping"})";
        request.prepare_payload();
        std::tie(ec, std::ignore) = co_await http::async_write(*socket, request, asio::as_tuple(use_awaitable));
    }
    if (!ec) {
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        std::tie(ec, std::ignore) =
            co_await http::async_read_header(*socket, buffer, parser, asio::as_tuple(use_awaitable));
    }
    limit.cancel();
    co_return !ec;
}

// Reads one answer of the server and writes what it carries. True when the message must be sent
// again: `failure` is then "401" (the token changed) or "404" (the session is gone).
asio::awaitable<bool> Bridge::read_answer(Connection& connection, const Message& message, bool& answered, bool discard,
                                          std::string& failure) {
    http::response_parser<http::buffer_body> parser;
    parser.body_limit(boost::none);
    boost::system::error_code ec;
    std::size_t ignored = 0;
    std::tie(ec, ignored) =
        co_await http::async_read_header(connection.socket, connection.buffer, parser, asio::as_tuple(use_awaitable));
    if (ec) {
        failure = fmt::format("the connection to Zeduv's MCP server broke: {}", ec.message());
        co_return false;
    }
    const auto& head = parser.get();
    const unsigned status = head.result_int();
    if (auto session = head.find("Mcp-Session-Id"); session != head.end() && message.method == "initialize")
        session_ = header_safe(session->value());
    if (status == 401) {
        failure = "401";
        co_return true;
    }
    if (status == 404 && session_ && message.method != "initialize") {
        session_.reset();
        failure = "404";
        co_return true;
    }
    if (status == 202 || status == 204) co_return false;

    std::string content_type(head[http::field::content_type]);
    for (auto& c : content_type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool stream = content_type.starts_with("text/event-stream");

    std::string body;
    EventStream events([&](Event event) {
        if (event.type.empty() || event.type == "message") deliver(event.data, message, answered, discard);
    });
    std::array<char, 16 * 1024> chunk;
    while (!parser.is_done()) {
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        std::tie(ec, ignored) =
            co_await http::async_read(connection.socket, connection.buffer, parser, asio::as_tuple(use_awaitable));
        if (ec == http::error::need_buffer) ec = {};
        const std::size_t got = chunk.size() - parser.get().body().size;
        if (stream) {
            events.feed(std::string_view(chunk.data(), got));
        } else if (body.size() + got > kAnswerSizeLimit) {
            failure = "Zeduv's MCP server's answer is too large";
            co_return false;
        } else {
            body.append(chunk.data(), got);
        }
        if (ec) {
            if (!stream || ec != http::error::partial_message) {
                failure = fmt::format("the connection to Zeduv's MCP server broke: {}", ec.message());
                co_return false;
            }
            break;
        }
    }
    if (stream) {
        events.finish();
        co_return false;
    }
    if (platform::json::parse(body)) {
        deliver(body, message, answered, discard);
    } else if (message.is_request()) {
        failure = fmt::format("Zeduv's MCP server answered HTTP {}{}", status, excerpt(body));
    }
    co_return false;
}

void Bridge::deliver(std::string_view text, const Message& message, bool& answered, bool discard) {
    auto parsed = platform::json::parse(text);
    if (!parsed) {
        say_(fmt::format("left out a message of the server that is not JSON: {}", parsed.error().message()));
        return;
    }
    const auto answers = [&](const nlohmann::json& m) {
        return m.is_object() && message.has_id && m.contains("id") && m["id"] == message.id &&
               (m.contains("result") || m.contains("error"));
    };
    if (parsed->is_array()) {
        for (const auto& m : *parsed) answered = answered || answers(m);
    } else if (answers(*parsed)) {
        answered = true;
        const auto& result = (*parsed)["result"];
        if (message.method == "initialize" && result.is_object() && result.contains("protocolVersion") &&
            result["protocolVersion"].is_string())
            protocol_version_ = header_safe(result["protocolVersion"].get<std::string>());
    }
    if (!discard) write_(one_line(text));
}

// Opens the session again with the client's own "initialize", whose answer the client already
// has: it is read and left out, then the server is told the handshake is complete.
asio::awaitable<void> Bridge::reopen_session() {
    if (!initialize_) co_return;
    auto parsed = platform::json::parse(*initialize_);
    if (!parsed || !parsed->is_object()) co_return;
    (*parsed)["id"] = kReopenId;
    Message hello{.text = parsed->dump(), .id = std::string(kReopenId), .has_id = true, .method = "initialize"};
    session_.reset();
    std::string failure;
    if (auto connection = co_await open(hello, failure)) {
        bool answered = false;
        co_await read_answer(*connection, hello, answered, true, failure);
        if (!answered) co_return;
    } else {
        co_return;
    }
    Message done{.text = R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                 .method = "notifications/initialized"};
    if (auto connection = co_await open(done, failure)) {
        bool answered = false;
        co_await read_answer(*connection, done, answered, true, failure);
    }
    say_("opened a new session with Zeduv's MCP server");
}

// At the end the server is told the session is over, when it keeps one; a server that does not
// answer within two seconds is not waited for.
asio::awaitable<void> Bridge::close_session() {
    if (!session_ || !last_target_) co_return;
    const Target target = *last_target_;
    tcp::socket socket(executor_);
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(target.host, ec);
    if (ec) co_return;
    http::request<http::empty_body> request{http::verb::delete_, target.path, 11};
    request.set(http::field::host, host_header(target));
    request.set(http::field::authorization, "Bearer " + target.token);
    request.set(http::field::user_agent, user_agent_);
    request.set("Mcp-Session-Id", *session_);
    if (protocol_version_) request.set("MCP-Protocol-Version", *protocol_version_);
    request.keep_alive(false);
    auto exchange = [&]() -> asio::awaitable<void> {
        auto [connect_error] =
            co_await socket.async_connect(tcp::endpoint(address, target.port), asio::as_tuple(use_awaitable));
        if (connect_error) co_return;
        auto [write_error, written] = co_await http::async_write(socket, request, asio::as_tuple(use_awaitable));
        if (write_error) co_return;
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        co_await http::async_read(socket, buffer, response, asio::as_tuple(use_awaitable));
    };
    asio::steady_timer limit(executor_, std::chrono::seconds(2));
    co_await (exchange() || limit.async_wait(asio::as_tuple(use_awaitable)));
}

}  // namespace stdio_bridge
