// The loopback HTTP server: our own acceptor on 127.0.0.1 (SO_REUSEADDR, never SO_REUSEPORT, so
// a taken port fails to bind and the port search moves on), the guard in front of every request,
// bounded bodies, read deadlines and two budgets of open connections: one for connections whose
// latest request showed the token, and a small one for the others, so that sockets opened by
// someone without the token never keep a client that has it out.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "toolgate/auth.hpp"
#include "toolgate/protocol.hpp"

namespace toolgate::transport {

using boost::asio::ip::tcp;

// Binds an open acceptor to an endpoint. Tests replace it to simulate taken ports.
using BindFn = std::function<boost::system::error_code(tcp::acceptor&, const tcp::endpoint&)>;
BindFn system_bind();

// A listening acceptor on 127.0.0.1. With a first port p (not 0) the ports p..p+10 (at most
// 65535) are tried in order; a port in use or refused moves on, any other failure ends the
// search. When all are taken a warning is logged and the system picks a port.
std::expected<tcp::acceptor, boost::system::error_code> listen_loopback(boost::asio::any_io_executor ex,
                                                                        std::optional<std::uint16_t> first_port,
                                                                        const BindFn& bind = system_bind());

struct Limits {
    std::size_t max_body = 2'097'152;
    std::size_t max_header = 16 * 1024;
    // A connection that has not shown the token must bring a whole request head within this,
    // counted from its opening or from its previous answer; trickling bytes does not extend it.
    std::chrono::steady_clock::duration head_timeout = std::chrono::seconds(5);
    // How long a connection whose latest request showed the token may wait for its next request
    // (keep-alive). Longer than the idle time of the usual HTTP clients' pools (4 to 5 s), so they
    // let go of an idle connection before the server closes it under a request they send.
    std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(10);
    // Reading a request body and writing an answer.
    std::chrono::steady_clock::duration io_timeout = std::chrono::seconds(30);
    // Connections whose latest request showed the token; a request that would need one more is
    // answered 503 "too many open connections" and its connection closed.
    std::size_t max_connections = 256;
    // Connections that have not shown the token (new ones, and ones whose latest request was
    // refused). A new connection beyond this closes the oldest idle one of them. Room for a burst
    // of clients connecting at once: an HTTP client opens a connection per request it has in
    // flight, and a new connection waits here until its first request has been read, so 50 clients
    // starting together can hold 70 of them at once. Once the budget is full of fresh connections
    // whose request has not arrived yet, the next one closes one of them under its client.
    std::size_t max_unverified = 128;
};

// Answers a request that has passed the guard.
using Router = std::function<boost::asio::awaitable<HttpResponse>(const HttpRequest&)>;

// The running server. Serving ends when stop() is called or when accepting fails for a reason
// that is not transient; then `on_failed` receives the error text (not after stop()).
class HttpServer {
public:
    static std::shared_ptr<HttpServer> start(tcp::acceptor acceptor, std::shared_ptr<const auth::Guard> guard,
                                             Router router, Limits limits, std::function<void(std::string)> on_failed);
    ~HttpServer();

    const tcp::endpoint& local_endpoint() const;
    // Stops accepting, closes idle connections and lets busy ones finish their request.
    void stop();
    // Waits until every connection has ended, at most `limit`; true when they have.
    boost::asio::awaitable<bool> wait(std::chrono::steady_clock::duration limit);

    struct State;

private:
    explicit HttpServer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace toolgate::transport
