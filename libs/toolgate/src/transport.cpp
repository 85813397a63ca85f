#include "toolgate/transport.hpp"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "platform/async/timeout.hpp"
#include "platform/async/watch.hpp"
#include "platform/log/log.hpp"

namespace toolgate::transport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {

constexpr std::string_view kTarget = "toolgate::transport";
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// How long a connection closed with unread input keeps draining it, so the peer reads our
// answer instead of a reset.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 8 * 1024 * 1024;

error_code errno_code() { return error_code(errno, boost::system::system_category()); }

error_code try_bind(asio::any_io_executor ex, tcp::acceptor& acceptor, std::uint16_t port, const BindFn& bind) {
    error_code ec;
    acceptor = tcp::acceptor(ex);
    // Opened close-on-exec (Asio would not): the programs this process starts, the web views'
    // helpers among them, must not hold the listening socket and keep the port bound.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno_code();
    acceptor.assign(tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return ec;
    }
    // Accepting is done by accept4 after a readiness wait; a connection gone by then must not
    // block the thread.
    acceptor.non_blocking(true, ec);
    if (ec) return ec;
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (ec) return ec;
    ec = bind(acceptor, tcp::endpoint(asio::ip::address_v4::loopback(), port));
    if (ec) {
        error_code ignored;
        acceptor.close(ignored);
        return ec;
    }
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    return ec;
}

bool moves_on(const error_code& ec) { return ec == asio::error::address_in_use || ec == asio::error::access_denied; }

// Accept failures after which serving goes on (see accept(2): network errors of the new
// connection, and running short of descriptors or memory).
bool transient(const error_code& ec) {
    switch (ec.value()) {
        case ECONNABORTED:
        case EINTR:
        case EAGAIN:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case ETIMEDOUT:
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM: return ec.category() == boost::system::system_category();
        default: return false;
    }
}

bool short_of_resources(const error_code& ec) {
    return ec.value() == EMFILE || ec.value() == ENFILE || ec.value() == ENOBUFS || ec.value() == ENOMEM;
}

}  // namespace

BindFn system_bind() {
    return [](tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
        error_code ec;
        acceptor.bind(endpoint, ec);
        return ec;
    };
}

std::expected<tcp::acceptor, error_code> listen_loopback(asio::any_io_executor ex,
                                                         std::optional<std::uint16_t> first_port, const BindFn& bind) {
    tcp::acceptor acceptor(ex);
    if (first_port && *first_port != 0) {
        const std::uint16_t first = *first_port;
        const std::uint16_t last = static_cast<std::uint16_t>(std::min<unsigned>(first + 10u, 65535u));
        for (unsigned port = first; port <= last; ++port) {
            const error_code ec = try_bind(ex, acceptor, static_cast<std::uint16_t>(port), bind);
            if (!ec) return acceptor;
            if (!moves_on(ec)) return std::unexpected(ec);
        }
        platform::log::warn(kTarget, "ports {}-{} are taken; using a random port", first, last);
    }
    if (const error_code ec = try_bind(ex, acceptor, 0, bind)) return std::unexpected(ec);
    return acceptor;
}

struct Connection {
    explicit Connection(tcp::socket socket) : fd(socket.native_handle()), stream(std::move(socket)) {}
    // Only ever asked how many bytes wait unread, which is harmless even on a descriptor that
    // has been closed and reused meanwhile.
    const int fd;
    beast::tcp_stream stream;  // its executor is the connection's own strand
    bool idle = false;         // waiting for the next request (strand only)
    bool closing = false;      // the server stops: no further request (strand only)
    // Under the server's mutex: whether the latest request showed the token, the connection's
    // key in the map of its budget, and whether it was closed to make room for a newer one.
    bool verified = false;
    std::uint64_t key = 0;
    bool evicted = false;
};

using ConnectionPtr = std::shared_ptr<Connection>;

struct HttpServer::State {
    State(tcp::acceptor a, asio::any_io_executor ex)
        : acceptor(std::move(a)), strand(asio::make_strand(ex)), done(false) {}
    tcp::acceptor acceptor;
    tcp::endpoint local;
    asio::strand<asio::any_io_executor> strand;
    std::shared_ptr<const auth::Guard> guard;
    Router router;
    Limits limits;
    std::function<void(std::string)> on_failed;

    std::mutex mutex;
    // The two budgets, each keyed by the order in which a connection entered it (oldest first).
    std::map<std::uint64_t, ConnectionPtr> unverified;
    std::map<std::uint64_t, ConnectionPtr> verified;
    std::uint64_t next_key = 0;
    bool stopping = false;
    bool accepting = true;
    platform::async::WatchSender<bool> done;

    // With the mutex held.
    std::size_t open() const { return unverified.size() + verified.size(); }

    void finish_if_idle(std::unique_lock<std::mutex>& lock) {
        if (!accepting && open() == 0) {
            lock.unlock();
            done.send(true);
        }
    }

    // With the mutex held: puts `c` into the unverified budget as its newest member and returns
    // the connections pushed out of it, to be closed once the mutex is free. The oldest idle one
    // goes first (nothing of a request waits unread on it: a client that has just sent its
    // request is kept); when every other one has input waiting, the oldest of them.
    std::vector<ConnectionPtr> add_unverified(const ConnectionPtr& c) {
        c->verified = false;
        c->key = ++next_key;
        unverified.emplace(c->key, c);
        std::vector<ConnectionPtr> out;
        while (unverified.size() > limits.max_unverified) {
            auto victim = unverified.end();
            for (auto it = unverified.begin(); it != unverified.end(); ++it) {
                if (it->second == c) continue;
                if (victim == unverified.end()) victim = it;
                if (unread(*it->second) == 0) {
                    victim = it;
                    break;
                }
            }
            if (victim == unverified.end()) break;
            victim->second->evicted = true;
            out.push_back(std::move(victim->second));
            unverified.erase(victim);
        }
        return out;
    }

    static int unread(const Connection& c) {
        int n = 0;
        return ::ioctl(c.fd, FIONREAD, &n) == 0 ? n : 0;
    }

    // With the mutex held: removes `c` from whichever budget holds it.
    void forget(const ConnectionPtr& c) {
        auto& map = c->verified ? verified : unverified;
        if (auto it = map.find(c->key); it != map.end() && it->second == c) map.erase(it);
    }

    template <class F>
    void each_connection(F f) {
        for (const auto& [key, c] : unverified) f(c);
        for (const auto& [key, c] : verified) f(c);
    }

    void close_connections() {
        std::lock_guard lock(mutex);
        each_connection([](const ConnectionPtr& c) {
            asio::post(c->stream.get_executor(), [c] {
                c->closing = true;
                if (c->idle) c->stream.cancel();
            });
        });
    }
};

namespace {

using StatePtr = std::shared_ptr<HttpServer::State>;

// Half-closes and reads what the peer still sends for a short while (the caller closes).
asio::awaitable<void> linger_close(beast::tcp_stream& stream) {
    error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) co_return;
    stream.expires_after(kLingerTime);
    std::array<char, 16 * 1024> sink;
    std::size_t total = 0;
    while (total < kLingerBytes) {
        auto [rec, n] = co_await stream.async_read_some(asio::buffer(sink), kTuple);
        if (rec) break;
        total += n;
    }
}

asio::awaitable<bool> write(beast::tcp_stream& stream, HttpResponse& res, const Limits& limits) {
    auth::finish(res);
    stream.expires_after(limits.io_timeout);
    auto [ec, n] = co_await http::async_write(stream, res, kTuple);
    co_return !ec;
}

HttpResponse plain(http::status status, unsigned version, std::string_view body) {
    HttpResponse res{status, version};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = std::string(body);
    res.keep_alive(false);
    res.prepare_payload();
    return res;
}

// Closes connections pushed out of the unverified budget, each on its own strand: whatever it
// waits for ends at once.
void close_evicted(const std::vector<ConnectionPtr>& evicted) {
    for (const auto& c : evicted) asio::post(c->stream.get_executor(), [c] { c->stream.close(); });
}

// Where a connection stands after the guard has looked at its latest request.
enum class Standing { kept, evicted, no_room };

// Moves the connection into the budget its latest request earns: showing the token takes it
// among the verified (when there is room), a refusal sends it back among the unverified.
Standing settle(const StatePtr& state, const ConnectionPtr& conn, bool shows_token) {
    std::vector<ConnectionPtr> pushed_out;
    {
        std::lock_guard lock(state->mutex);
        if (conn->evicted) return Standing::evicted;
        if (shows_token && !conn->verified) {
            if (state->verified.size() >= state->limits.max_connections) return Standing::no_room;
            state->forget(conn);
            conn->verified = true;
            conn->key = ++state->next_key;
            state->verified.emplace(conn->key, conn);
        } else if (!shows_token && conn->verified) {
            state->forget(conn);
            pushed_out = state->add_unverified(conn);
        }
    }
    close_evicted(pushed_out);
    return Standing::kept;
}

asio::awaitable<void> serve_connection(StatePtr state, ConnectionPtr conn) {
    beast::tcp_stream& stream = conn->stream;
    beast::flat_buffer buffer;
    const Limits& limits = state->limits;
    for (;;) {
        if (conn->closing) break;
        bool verified;
        {
            std::lock_guard lock(state->mutex);
            verified = conn->verified;
        }
        http::request_parser<http::string_body> parser;
        parser.body_limit(limits.max_body);
        parser.header_limit(static_cast<std::uint32_t>(limits.max_header));
        conn->idle = true;
        // One deadline for the whole head: a peer that trickles bytes gains nothing.
        stream.expires_after(verified ? limits.idle_timeout : limits.head_timeout);
        auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, kTuple);
        conn->idle = false;
        if (ec == http::error::body_limit) {
            // The declared body is too large: answer before reading it, then close.
            const auto refusal = auth::check(*state->guard, parser.get().base());
            HttpResponse res =
                refusal ? auth::refusal_response(*refusal, parser.get().version(), false)
                        : plain(http::status::payload_too_large, parser.get().version(), "Payload Too Large");
            if (co_await write(stream, res, limits)) co_await linger_close(stream);
            break;
        }
        if (ec) {
            if (ec != http::error::end_of_stream && ec != beast::error::timeout &&
                ec != asio::error::operation_aborted && ec != asio::error::eof && ec != asio::error::connection_reset &&
                ec != asio::error::bad_descriptor) {
                HttpResponse res = plain(http::status::bad_request, 11, "Bad Request");
                if (co_await write(stream, res, limits)) co_await linger_close(stream);
            }
            break;
        }
        const auto refusal = auth::check(*state->guard, parser.get().base());
        const Standing standing = settle(state, conn, !refusal);
        if (standing == Standing::evicted) break;
        if (standing == Standing::no_room) {
            HttpResponse res = plain(http::status::service_unavailable, parser.get().version(),
                                     "Service Unavailable: too many open connections");
            if (co_await write(stream, res, limits)) co_await linger_close(stream);
            break;
        }
        const bool expects_continue = parser.get()[http::field::expect] == "100-continue";
        if (!parser.is_done()) {
            if (expects_continue && !refusal) {
                http::response<http::empty_body> cont{http::status::continue_, parser.get().version()};
                stream.expires_after(limits.io_timeout);
                auto [wec, wn] = co_await http::async_write(stream, cont, kTuple);
                if (wec) break;
            }
            if (expects_continue && refusal) {
                // The client waits for our word before sending the body: refuse at once.
                HttpResponse res = auth::refusal_response(*refusal, parser.get().version(), false);
                if (co_await write(stream, res, limits)) co_await linger_close(stream);
                break;
            }
            stream.expires_after(limits.io_timeout);
            auto [bec, bn] = co_await http::async_read(stream, buffer, parser, kTuple);
            if (bec == http::error::body_limit) {
                HttpResponse res =
                    refusal ? auth::refusal_response(*refusal, parser.get().version(), false)
                            : plain(http::status::payload_too_large, parser.get().version(), "Payload Too Large");
                if (co_await write(stream, res, limits)) co_await linger_close(stream);
                break;
            }
            if (bec) break;
        }
        HttpRequest request = parser.release();
        HttpResponse res;
        if (refusal) {
            res = auth::refusal_response(*refusal, request.version(), request.keep_alive());
        } else {
            stream.expires_never();
            res = co_await state->router(request);
        }
        if (conn->closing) res.keep_alive(false);
        if (!co_await write(stream, res, limits)) break;
        if (!res.keep_alive()) {
            error_code ignored;
            stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            break;
        }
    }
    // Out of the budgets before the descriptor is closed, so that it is never asked about once
    // it may belong to another connection.
    {
        std::lock_guard lock(state->mutex);
        state->forget(conn);
    }
    stream.close();
}

// Every new connection starts among the unverified; when that budget is full the oldest of them
// is closed to make room.
void spawn_connection(const StatePtr& state, tcp::socket socket) {
    auto conn = std::make_shared<Connection>(std::move(socket));
    std::vector<ConnectionPtr> pushed_out;
    {
        std::lock_guard lock(state->mutex);
        pushed_out = state->add_unverified(conn);
        // A stop that came between the accept and here found no connection to close.
        conn->closing = state->stopping;
    }
    close_evicted(pushed_out);
    asio::co_spawn(conn->stream.get_executor(), serve_connection(state, conn), [state, conn](std::exception_ptr) {
        std::unique_lock lock(state->mutex);
        state->forget(conn);
        state->finish_if_idle(lock);
    });
}

// Accepts one connection into `socket` with accept4 and SOCK_CLOEXEC, so that the connection is
// close-on-exec from its first moment, even while another thread starts a program.
asio::awaitable<error_code> accept_close_on_exec(tcp::acceptor& acceptor, tcp::socket& socket) {
    for (;;) {
        const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            error_code ec;
            socket.assign(tcp::v4(), fd, ec);
            if (ec) ::close(fd);
            co_return ec;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) co_return errno_code();
        auto [ec] = co_await acceptor.async_wait(tcp::acceptor::wait_read, kTuple);
        if (ec) co_return ec;
    }
}

asio::awaitable<void> accept_loop(StatePtr state) {
    std::optional<std::string> failure;
    for (;;) {
        // Each connection gets a strand of its own.
        tcp::socket socket(asio::make_strand(state->acceptor.get_executor()));
        const error_code ec = co_await accept_close_on_exec(state->acceptor, socket);
        {
            std::lock_guard lock(state->mutex);
            if (state->stopping) break;
        }
        if (ec) {
            if (!transient(ec)) {
                failure = ec.message();
                break;
            }
            if (short_of_resources(ec)) {
                asio::steady_timer pause(state->strand, std::chrono::milliseconds(100));
                co_await pause.async_wait(kTuple);
            }
            continue;
        }
        spawn_connection(state, std::move(socket));
    }
    error_code ignored;
    state->acceptor.close(ignored);
    {
        std::lock_guard lock(state->mutex);
        state->stopping = true;
    }
    state->close_connections();
    if (failure && state->on_failed) state->on_failed(*failure);
    std::unique_lock lock(state->mutex);
    state->accepting = false;
    state->finish_if_idle(lock);
}

}  // namespace

std::shared_ptr<HttpServer> HttpServer::start(tcp::acceptor acceptor, std::shared_ptr<const auth::Guard> guard,
                                              Router router, Limits limits,
                                              std::function<void(std::string)> on_failed) {
    auto ex = acceptor.get_executor();
    auto state = std::make_shared<State>(std::move(acceptor), ex);
    error_code ec;
    state->local = state->acceptor.local_endpoint(ec);
    state->guard = std::move(guard);
    state->router = std::move(router);
    state->limits = limits;
    state->on_failed = std::move(on_failed);
    asio::co_spawn(state->strand, accept_loop(state), asio::detached);
    return std::shared_ptr<HttpServer>(new HttpServer(std::move(state)));
}

HttpServer::~HttpServer() { stop(); }

const tcp::endpoint& HttpServer::local_endpoint() const { return state_->local; }

void HttpServer::stop() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->stopping = true;
    }
    // Closed rather than cancelled: an accept started after this (the loop may be pausing
    // after a transient failure) then fails at once instead of waiting for a connection.
    asio::post(state_->strand, [state = state_] {
        error_code ignored;
        state->acceptor.close(ignored);
    });
    state_->close_connections();
}

asio::awaitable<bool> HttpServer::wait(std::chrono::steady_clock::duration limit) {
    auto receiver = state_->done.subscribe();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!receiver.borrow()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) co_return false;
        auto changed = co_await platform::async::timeout(left, receiver.changed());
        if (!changed) co_return false;
        if (!*changed) co_return receiver.borrow();
    }
    co_return true;
}

}  // namespace toolgate::transport
