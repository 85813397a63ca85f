// The bridge state driving a real server on a loopback socket.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <algorithm>
#include <random>

#include "support.hpp"
#include "toolgate/plugin.hpp"
#include "tools_fixture.hpp"

using namespace std::chrono_literals;
using toolgate::McpServer;
using toolgate_test::Client;
using toolgate_test::mcp_headers;
using toolgate_test::TestHost;
using zeduv_test::read_file;
namespace fs = std::filesystem;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

// One server with a home directory of its own. Member order matters: `host` is built from
// `home.path` and `server` from `host`, and destruction runs the other way, so the temporary
// directory outlives the server that writes into it.
struct Bridge {
    zeduv_test::TempDir home{"toolgate-home"};
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>(home.path);
    McpServer server;

    // `make` is a member function called while the object is still under construction. That works
    // because `home` and `host`, the members it relies on, are declared before `server`.
    explicit Bridge(toolgate::Builder builder = {}) : server(make(std::move(builder))) {}
    McpServer make(toolgate::Builder builder) {
        toolgate_test::log_file();
        // The sample tools fill in only when a test brought none, so a test that sets just a port
        // or a directory still gets a server with tools.
        if (builder.tools.empty()) builder.tools = toolgate_test::sample_tools();
        auto made = McpServer::make(host, std::move(builder));
        // gtest evaluates the streamed part only when the check fails, so `error()` is not called
        // on a good result.
        EXPECT_TRUE(made) << made.error();
        return std::move(*made);
    }
    fs::path dir() const { return home.path / "toolgate"; }
    // `host->run` hands back the finished result, which lets the tests call start and stop like
    // ordinary functions.
    std::expected<toolgate::Status, toolgate::Error> start() { return host->run(server.start()); }
    void stop() { host->run(server.stop()); }
    // Reads the file afresh on each call, so it shows what is on disk, which can differ from the
    // token the running server accepts.
    std::string token() const { return read_file(dir() / "token"); }
    // Only for a running server: the status of a stopped one has no port to dereference.
    unsigned short port() const { return *server.status().port; }
};

// Permission bits of the path itself: `lstat` does not follow a symlink. For a missing path the
// zeroed struct gives 0, which no expected mode matches. The mask keeps the set-id and sticky
// bits, so comparing with 0700 also shows that those are clear.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// A free port now (released at once).
unsigned short free_port() {
    boost::asio::io_context io;
    // Port 0 asks the kernel to choose. The acceptor closes on return, so the number is not
    // reserved for the caller.
    tcp::acceptor a(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    return a.local_endpoint().port();
}

// A bind that reports the ports in `taken` as in use.
toolgate::transport::BindFn taken(std::function<bool(unsigned short)> is_taken) {
    // The predicate is captured by value because the returned function outlives this call.
    return [is_taken](tcp::acceptor& a, const tcp::endpoint& ep) -> boost::system::error_code {
        // Port 0 gets through even when the predicate says yes to everything. Without that
        // exception the fallback to a system-chosen port could not be tested.
        if (ep.port() != 0 && is_taken(ep.port())) return boost::asio::error::address_in_use;
        boost::system::error_code ec;
        a.bind(ep, ec);
        return ec;
    };
}

// Polls for a state that is reached on another thread: 500 tries 10 ms apart, so about 5 s, with
// one last look after the final sleep. The predicate runs many times and must bear repeating.
template <class Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 500; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return pred();
}

// The version is spliced into the JSON as it is, without escaping, so it must not contain quotes
// or backslashes.
std::string initialize_body(const std::string& version = "2025-06-18") {
    return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" + version +
           R"(","capabilities":{},"clientInfo":{"name":"probe","version":"0.1"}}})";
}

}  // namespace

// Follows one server through start, a repeated start, stop and a repeated stop, checking the
// status, the files and the log at each stage. The repeated calls must have no effect of their
// own.
TEST(Lifecycle, StartPublishesFilesStopWithdrawsThem) {
    Bridge b;
    // Compared as text, so the order of the keys and of the tools is fixed as well, and absent
    // values must appear as null rather than be left out.
    EXPECT_EQ(
        platform::json::to_text(b.server.status()),
        R"({"running":false,"url":null,"port":null,"tools":["get_settings","list_things","echo","fails","broken"],"clients":[],"pendingRequests":[]})");
    EXPECT_FALSE(b.server.connection_configs().has_value());

    auto started = b.start();
    ASSERT_TRUE(started) << started.error().text;
    const unsigned short port = *started->port;
    EXPECT_TRUE(started->running);
    EXPECT_EQ(started->url, "http://127.0.0.1:" + std::to_string(port) + "/mcp");
    EXPECT_EQ(mode_of(b.dir()), 0700u);
    EXPECT_EQ(mode_of(b.dir() / "token"), 0600u);
    EXPECT_EQ(b.token().size(), 43u);
    EXPECT_EQ(mode_of(b.dir() / "mcp.json"), 0600u);
    const auto discovery = nlohmann::json::parse(read_file(b.dir() / "mcp.json"));
    // The whole object is compared, so an additional key would fail too. The pid is this process
    // because the server runs inside the test.
    EXPECT_EQ(discovery, (nlohmann::json{{"version", 1},
                                         {"url", *started->url},
                                         {"port", port},
                                         {"token", b.token()},
                                         {"pid", ::getpid()},
                                         {"appName", "Zeduv"},
                                         {"identifier", "com.zeduv.test"}}));
    EXPECT_GE(toolgate_test::count_in_log("MCP server listening on " + *started->url), 1u);

    // A second start changes nothing and does not read the token file again.
    const std::string token = b.token();
    // The replacement has 43 characters like a real token, so its length cannot be the reason it
    // is ignored. The discovery file and the request below must both still go by the old token.
    zeduv_test::write_file(b.dir() / "token", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_9");
    auto again = b.start();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->port, port);
    EXPECT_EQ(nlohmann::json::parse(read_file(b.dir() / "mcp.json"))["token"], token);
    EXPECT_EQ(Client(port).post(initialize_body(), mcp_headers(token)).result_int(), 200u);

    // The newline in the search text tells this line from the "MCP server stopped: " line that
    // ServingThatEndsByItselfCountsAsStopped looks for. Counting before and after keeps lines from
    // earlier tests out of the result.
    const auto stopped_before = toolgate_test::count_in_log("MCP server stopped\n");
    b.stop();
    EXPECT_FALSE(fs::exists(b.dir() / "mcp.json"));
    EXPECT_FALSE(b.server.status().running);
    EXPECT_TRUE(b.server.status().clients.empty()) << "stopping forgets the clients";
    EXPECT_EQ(toolgate_test::count_in_log("MCP server stopped\n"), stopped_before + 1);
    b.stop();
    EXPECT_EQ(toolgate_test::count_in_log("MCP server stopped\n"), stopped_before + 1)
        << "stop while stopped logs nothing";
    // The constructor connects, so a refused connection surfaces as an exception here.
    EXPECT_THROW(Client{port}, boost::system::system_error) << "nothing listens any more";
}

// Three separate ways for a start to fail, each in its own scope with a fresh server: the
// directory, the discovery file and the bind.
TEST(Lifecycle, FailuresAtStartLeaveTheServerStopped) {
    {
        Bridge b;
        fs::create_directories(b.home.path);
        // The link points at a directory that exists, so following it would work. The refusal
        // therefore has to come from noticing the link itself.
        fs::create_directory_symlink(b.home.path, b.dir());
        auto started = b.start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().text, b.dir().string() + " is a symlink; refusing to use it");
    }
    {
        // The discovery file cannot be written: the started server is stopped again.
        Bridge b;
        // A non-empty directory sits where the file belongs, and a file can neither be written to
        // that name nor be renamed over it.
        fs::create_directories(b.dir() / "mcp.json" / "blocker");
        auto started = b.start();
        ASSERT_FALSE(started);
        EXPECT_FALSE(b.server.status().running);
        // With the obstacle gone the same server object must start, which shows that the failed
        // attempt left nothing behind that blocks the next one.
        fs::remove_all(b.dir() / "mcp.json");
        ASSERT_TRUE(b.start());
    }
    {
        Bridge b(toolgate::Builder{.port = static_cast<std::uint16_t>(free_port())});
        // Unlike `taken`, this bind refuses port 0 too, so falling back to a system-chosen port
        // cannot rescue the start. The transport is set before `start`, which is when binding
        // happens.
        b.server.set_transport(
            [](tcp::acceptor&, const tcp::endpoint&) {
                return make_error_code(boost::asio::error::address_family_not_supported);
            },
            {});
        auto started = b.start();
        ASSERT_FALSE(started);
        EXPECT_FALSE(b.server.status().running);
    }
}

TEST(Construction, DefaultsAndFailures) {
    TestHost without_home;
    // Neither the host nor the builder names a directory here, so there is no place for the token
    // and the discovery file, and construction itself fails.
    auto no_dir = McpServer::make(std::make_shared<TestHost>(), toolgate::Builder{});
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error(), "no home directory");
    std::vector<toolgate::ToolDef> twice;
    twice.push_back(toolgate::ToolDef{.name = "x"});
    twice.push_back(toolgate::ToolDef{.name = "x"});
    EXPECT_EQ(McpServer::make(std::make_shared<TestHost>("/tmp"), toolgate::Builder{.tools = std::move(twice)}).error(),
              "duplicate MCP tool name `x`");
    // An explicit data directory is used as given, with no "toolgate" appended, whereas the
    // default is that folder under the home. Neither server is started; only the path is asked
    // for.
    Bridge named(toolgate::Builder{.server_info = std::pair<std::string, std::string>{"Other", "9"},
                                   .data_dir = "/tmp/elsewhere"});
    EXPECT_EQ(named.server.data_dir(), fs::path("/tmp/elsewhere"));
    Bridge plain;
    EXPECT_EQ(plain.server.data_dir(), plain.home.path / "toolgate");
}

// Covers the three outcomes of the port search: the next port, a system-chosen port with a warning
// once the range is used up, and a system-chosen port without a warning when none was configured.
TEST(PortSearch, TakenPortsMoveOnThenTheSystemChooses) {
    {
        const unsigned short first = free_port();
        Bridge b(toolgate::Builder{.port = first});
        // Only `first` is refused; the attempt on the port after it goes to the real bind.
        b.server.set_transport(taken([first](unsigned short p) { return p == first; }), {});
        auto started = b.start();
        ASSERT_TRUE(started);
        EXPECT_EQ(*started->port, first + 1);
        EXPECT_EQ(nlohmann::json::parse(read_file(b.dir() / "mcp.json"))["port"], first + 1);
    }
    // The range is the first port and the ten after it, cut at the highest port number. From 43110
    // it ends at 43120, while 65530 + 10 would be 65540, so it ends at 65535 and must not wrap
    // round in 16 bits.
    const struct {
        std::uint16_t first;
        std::string warning;
    } ranges[] = {
        {43110, "ports 43110-43120 are taken; using a random port"},
        {65530, "ports 65530-65535 are taken; using a random port"},
    };
    for (const auto& r : ranges) {
        Bridge b(toolgate::Builder{.port = r.first});
        b.server.set_transport(taken([](unsigned short) { return true; }), {});
        const auto before = toolgate_test::count_in_log(r.warning);
        auto started = b.start();
        ASSERT_TRUE(started);
        EXPECT_NE(*started->port, 0);
        // One warning for the whole search, not one for each port tried.
        EXPECT_EQ(toolgate_test::count_in_log(r.warning), before + 1);
    }
    Bridge system_port;
    // This shorter text matches the warning for any range.
    const auto warnings = toolgate_test::count_in_log("are taken");
    ASSERT_TRUE(system_port.start());
    EXPECT_EQ(toolgate_test::count_in_log("are taken"), warnings) << "no port configured: no warning";
}

TEST(Http, GuardHardeningAndLimitsOnTheWire) {
    Bridge b;
    ASSERT_TRUE(b.start());
    const std::string token = b.token();
    Client client(b.port());
    // The count matters as well as the value: indexing returns one field even if the header was
    // sent twice, so a header added in two places would go unnoticed.
    auto once = [](const toolgate_test::Response& r) {
        EXPECT_EQ(r.count("x-content-type-options"), 1u);
        EXPECT_EQ(r["x-content-type-options"], "nosniff");
        EXPECT_EQ(r.count("cache-control"), 1u);
        EXPECT_EQ(r["cache-control"], "no-store");
    };
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

    auto unauthorized = client.post(ping, {{"content-type", "application/json"}});
    EXPECT_EQ(unauthorized.result_int(), 401u);
    EXPECT_EQ(unauthorized.body(), "missing or invalid bearer token");
    EXPECT_EQ(unauthorized["www-authenticate"], "Bearer");
    once(unauthorized);

    auto headers = mcp_headers(token);
    // The token is right and the origin is the server's own address, yet the request is refused:
    // an Origin header alone marks it as coming from a browser.
    headers.emplace_back("origin", "http://127.0.0.1:" + std::to_string(b.port()));
    auto browser = client.post(ping, headers);
    EXPECT_EQ(browser.result_int(), 403u);
    EXPECT_EQ(browser.body(), "browser requests are not allowed");
    // A challenge would be misleading here, since the token was not what the request lacked.
    EXPECT_EQ(browser.count("www-authenticate"), 0u);
    once(browser);

    auto ok = client.post(ping, mcp_headers(token));
    EXPECT_EQ(ok.result_int(), 200u);
    EXPECT_EQ(ok["content-type"], "application/json");
    once(ok);

    auto evil = mcp_headers(token);
    toolgate_test::Headers with_host = evil;
    // Put together by hand to give it a foreign Host header. The token is valid, so the 403 can
    // only be about the host. The 11 stands for HTTP/1.1.
    http::request<http::string_body> req{http::verb::post, "/mcp", 11};
    req.set(http::field::host, "evil.example");
    for (const auto& [k, v] : with_host) req.set(k, v);
    req.body() = ping;
    // Sets Content-Length from the body, without which the server could not tell where the body
    // ends.
    req.prepare_payload();
    http::write(client.stream(), req);
    boost::beast::flat_buffer buffer;
    toolgate_test::Response rebinding;
    http::read(client.stream(), buffer, rebinding);
    EXPECT_EQ(rebinding.result_int(), 403u);
    once(rebinding);

    auto get = client.send(http::verb::get, "/mcp", mcp_headers(token));
    EXPECT_EQ(get.result_int(), 405u);
    once(get);
    auto del = client.send(http::verb::delete_, "/mcp", mcp_headers(token));
    EXPECT_EQ(del.result_int(), 405u);
    // The token is checked before the path: without one an unknown path answers 401, and only a
    // caller with the token learns that it is a 404.
    EXPECT_EQ(client.send(http::verb::get, "/other", {}).result_int(), 401u);
    auto missing = client.send(http::verb::get, "/other", mcp_headers(token));
    EXPECT_EQ(missing.result_int(), 404u);
    once(missing);
    // A message without an id expects no reply, so the server only acknowledges it, with an empty
    // body.
    auto notification = client.post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", mcp_headers(token));
    EXPECT_EQ(notification.result_int(), 202u);
    EXPECT_TRUE(notification.body().empty());
    once(notification);

    // One byte over the limit: 413 before the body is read, then the connection closes.
    Client big(b.port());
    auto too_large = big.post(std::string(2'097'153, ' '), mcp_headers(token));
    EXPECT_EQ(too_large.result_int(), 413u);
    once(too_large);
    Client limit(b.port());
    // Spaces before a JSON value are allowed, so 2,097,112 of them and the 40 bytes of `ping` make
    // a valid request of exactly 2,097,152 bytes. Together with the case above this pins the limit
    // to the byte.
    auto at_limit = limit.post(std::string(2'097'152 - ping.size(), ' ') + ping, mcp_headers(token));
    EXPECT_EQ(at_limit.result_int(), 200u);
}

// Rotation must reach everything that carries the token: the token file, the discovery file, the
// check on requests and the rendered configurations. Clients known under the old token are
// forgotten.
TEST(Http, RotationTakesEffectAtOnce) {
    Bridge b;
    ASSERT_TRUE(b.start());
    const std::string old_token = b.token();
    Client client(b.port());
    ASSERT_EQ(client.post(initialize_body(), mcp_headers(old_token)).result_int(), 200u);
    ASSERT_EQ(b.server.status().clients.size(), 1u);
    ASSERT_TRUE(b.server.rotate_token());
    const std::string new_token = b.token();
    EXPECT_NE(new_token, old_token);
    EXPECT_TRUE(b.server.status().clients.empty());
    EXPECT_EQ(nlohmann::json::parse(read_file(b.dir() / "mcp.json"))["token"], new_token);
    EXPECT_EQ(client.post(initialize_body(), mcp_headers(old_token)).result_int(), 401u);
    EXPECT_EQ(client.post(initialize_body(), mcp_headers(new_token)).result_int(), 200u);
    const auto configs = b.server.connection_configs();
    ASSERT_TRUE(configs);
    EXPECT_EQ(configs->token, new_token);
    EXPECT_NE(configs->codex.find(new_token), std::string::npos);

    // The client's idle keep-alive connection does not hold the stop up.
    const auto slow = toolgate_test::count_in_log("did not shut down");
    b.stop();
    EXPECT_EQ(toolgate_test::count_in_log("did not shut down"), slow);
    char byte;
    boost::system::error_code ec;
    // The end of the stream, not a reset, shows that stopping closed the idle connection in an
    // orderly way.
    client.stream().socket().read_some(boost::asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, boost::asio::error::eof);
    // A stopped server can still rotate: the token file changes, but there is no address to
    // publish.
    ASSERT_TRUE(b.server.rotate_token());
    EXPECT_NE(b.token(), new_token);
    EXPECT_FALSE(fs::exists(b.dir() / "mcp.json")) << "rotation while stopped writes no discovery file";
}

// Breaks the listening socket from outside to reach the path where serving ends without a call to
// `stop`. The result must equal a stop: status, discovery file and readiness for a new start.
TEST(Http, ServingThatEndsByItselfCountsAsStopped) {
    Bridge b;
    ASSERT_TRUE(b.start());
    const unsigned short port = b.port();
    // Find our listening socket and shut it down: accepting fails for good.
    int listener = -1;
    // The server runs in this process, so its socket is among our own descriptors. `getsockname`
    // fails on those that are not sockets, and `SO_ACCEPTCONN` picks the listener rather than a
    // connection accepted on the same port.
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(e.path().filename().string());
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        int listening = 0;
        socklen_t optlen = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET &&
            ntohs(addr.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optlen) == 0 &&
            listening)
            listener = fd;
    }
    ASSERT_GE(listener, 0);
    const auto before = toolgate_test::count_in_log("MCP server stopped: ");
    ::shutdown(listener, SHUT_RDWR);
    // The server notices the failure on its own time, so the test has to wait for it.
    ASSERT_TRUE(eventually([&] { return !b.server.status().running; }));
    EXPECT_EQ(toolgate_test::count_in_log("MCP server stopped: "), before + 1);
    // Waited for separately, because the file may go a little after the status changes.
    EXPECT_TRUE(eventually([&] { return !fs::exists(b.dir() / "mcp.json"); }));
    // There is no `stop` in between: the server has to have cleaned up by itself for this to
    // succeed.
    auto restarted = b.start();
    ASSERT_TRUE(restarted) << "the next start starts";
    EXPECT_TRUE(restarted->running);
    EXPECT_EQ(Client(*restarted->port).post(initialize_body(), mcp_headers(b.token())).result_int(), 200u);
}

namespace {

// The descriptors of this process that are sockets on the server's side of `port` (the listening
// socket and the accepted connections, not the test's own client ends), and those of them that a
// started program would inherit.
struct ServerSockets {
    int count = 0;
    std::vector<int> inheritable;
};
// Matches on the local port. The test's client ends have the server's port as their peer and a
// different local one, so they are skipped.
ServerSockets server_sockets(unsigned short port) {
    ServerSockets out;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET ||
            ntohs(address.sin_port) != port)
            continue;
        ++out.count;
        // The descriptors themselves are collected, not just counted, so a failed comparison
        // prints which ones they are.
        if (!(::fcntl(fd, F_GETFD) & FD_CLOEXEC)) out.inheritable.push_back(fd);
    }
    return out;
}

}  // namespace

// A program this process starts (the web views' helpers, the installer) must not hold the
// server's sockets: the port would stay taken after the server stops, and a closed connection
// open in the child.
TEST(Http, TheListeningSocketAndEveryConnectionAreCloseOnExec) {
    Bridge b;
    ASSERT_TRUE(b.start());
    Client first(b.port()), second(b.port());
    // Both requests must be answered before the sockets are counted. The kernel completes a
    // connect before the server accepts it, so only an answer proves that the server holds a
    // descriptor for the connection.
    ASSERT_EQ(first.post(initialize_body(), mcp_headers(b.token())).result_int(), 200u);
    ASSERT_EQ(second.post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", mcp_headers(b.token())).result_int(), 200u);
    const ServerSockets sockets = server_sockets(b.port());
    EXPECT_EQ(sockets.count, 3) << "the listening socket and two connections";
    EXPECT_EQ(sockets.inheritable, std::vector<int>{});
}

// Sends a thousand bad bodies over one client. Each must be answered with an HTTP error or a
// JSON-RPC error, and afterwards the server must still work and hold no more descriptors than
// before.
TEST(Http, MalformedBodiesAllGetAnErrorAndDescriptorsReturn) {
    Bridge b;
    ASSERT_TRUE(b.start());
    const std::string token = b.token();
    // Taken after the start, so the server's own descriptors belong to the baseline, and before
    // the first client, so connections do not.
    const std::size_t baseline = toolgate_test::open_descriptors();
    // A fixed seed yields the same bodies on each run, so a failure can be repeated.
    std::mt19937 rng(20260728);
    const std::string valid =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"x":[1,2,{"y":"z"}]}}})";
    const std::vector<std::string> shapes = {
        R"({"jsonrpc":"2.0","id":{},"method":"ping"})",
        R"({"jsonrpc":2,"id":1,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":5}})",
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":[1]}})",
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1}})",
        R"({"jsonrpc":"2.0","id":1,"method":"no/such/method"})",
        R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
        R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"ping"}])",
        "[]",
        "null",
        "",
        R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":{}}})"};
    {
        // The scope closes this client before the descriptors are compared with the baseline.
        Client client(b.port());
        for (int i = 0; i < 1000; ++i) {
            std::string body;
            switch (i % 5) {
                // The remainder is at most `valid.size() - 2`, so at least the last two characters
                // are missing and the object is never closed. Length 0, an empty body, is
                // possible.
                case 0: body = valid.substr(0, rng() % (valid.size() - 1)); break;  // cut JSON
                case 1: body = shapes[rng() % shapes.size()]; break;                // wrong types, batches, methods
                case 2: {
                    const int depth = 100 + static_cast<int>(rng() % 400);  // deep nesting
                    // The brackets balance, so this is well-formed JSON 100 to 499 levels deep and
                    // has to be refused for something other than its syntax.
                    body = std::string(depth, '[') + std::string(depth, ']');
                    break;
                }
                case 3: {
                    body = valid;  // invalid UTF-8 inside a string
                    // The first 'z' is the string value inside the arguments. Its replacement lies
                    // between 0x80 and 0xBF, bytes that in UTF-8 only continue a character and
                    // cannot begin one.
                    body[body.find('z')] = static_cast<char>(0x80 + rng() % 64);
                    break;
                }
                default: {
                    body = valid;  // random bytes flipped
                    for (int k = 0; k < 3; ++k) body[rng() % body.size()] = static_cast<char>(rng() % 256);
                    // The random bytes may happen to leave valid JSON, for instance by changing
                    // one letter in a string. A surplus closing brace then makes the body invalid
                    // after all.
                    if (nlohmann::json::accept(body)) body += "}";
                }
            }
            auto res = client.post(body, mcp_headers(token));
            const bool http_error = res.result_int() >= 400;
            // Parsed only for status 200, since HTTP errors may carry plain text. A missing
            // "error" key reads as null, so a normal result fails the check, as does a 202.
            const bool rpc_error = res.result_int() == 200 && nlohmann::json::parse(res.body())["error"].is_object();
            ASSERT_TRUE(http_error || rpc_error)
                << i << ": " << res.result_int() << " " << res.body() << " for " << body;
        }
    }
    EXPECT_EQ(Client(b.port()).post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", mcp_headers(token)).result_int(),
              200u);
    // The server closes its ends some time after the client has gone, so the count may need a
    // moment to fall.
    EXPECT_TRUE(eventually([&] { return toolgate_test::open_descriptors() <= baseline; }))
        << toolgate_test::open_descriptors() << " open, " << baseline << " before";
}

namespace {

// A loopback socket that sends nothing of its own.
struct RawSocket {
    boost::asio::io_context io;
    // Built from `io`, which therefore has to be declared first.
    tcp::socket socket{io};
    explicit RawSocket(unsigned short port) {
        socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
    }
    // Whether the server has closed it (nothing to read but the end).
    bool closed() {
        pollfd p{socket.native_handle(), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char byte;
        return ::recv(socket.native_handle(), &byte, 1, MSG_DONTWAIT) <= 0;
    }
};

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

}  // namespace

// A flood of silent connections must be paid for by the silent ones. `kept` shows the token before
// the flood, the `fresh` clients after it, and both must be served.
TEST(Slots, SocketsWithoutTheTokenNeverKeepAClientWithItOut) {
    Bridge b;
    b.server.set_transport(toolgate::transport::system_bind(),
                           toolgate::transport::Limits{.max_connections = 8, .max_unverified = 4});
    ASSERT_TRUE(b.start());
    const auto headers = mcp_headers(b.token());
    Client kept(b.port());
    ASSERT_EQ(kept.post(kPing, headers).result_int(), 200u);

    // Far more silent sockets than either budget holds.
    std::vector<std::unique_ptr<RawSocket>> silent;
    // Each new socket beyond the unverified limit has to push out an older one. New clients also
    // begin without having shown a token, so they need a place too, which is why at most 3 silent
    // sockets, not 4, may remain in the check below.
    for (int i = 0; i < 200; ++i) silent.push_back(std::make_unique<RawSocket>(b.port()));

    // The client with the token keeps its connection and gets new ones at once.
    EXPECT_EQ(kept.post(kPing, headers).result_int(), 200u);
    // Held in a vector so that all five stay open at once: with `kept` that makes 6 of the 8
    // places.
    std::vector<std::unique_ptr<Client>> fresh;
    for (int i = 0; i < 5; ++i) {
        fresh.push_back(std::make_unique<Client>(b.port()));
        EXPECT_EQ(fresh.back()->post(kPing, headers).result_int(), 200u) << i;
    }
    // A wrong token earns no place among the clients.
    Client wrong(b.port());
    // As long as a real token, so the refusal is about its content.
    EXPECT_EQ(wrong.post(kPing, mcp_headers(std::string(43, 'A'))).result_int(), 401u);
    // All but the newest few silent sockets were closed to make room.
    EXPECT_TRUE(eventually(
        [&] { return std::count_if(silent.begin(), silent.end(), [](const auto& s) { return s->closed(); }) >= 197; }));
    EXPECT_EQ(kept.post(kPing, headers).result_int(), 200u);
}

TEST(Slots, TheHeadHasADeadlineAndAConnectionWithTheTokenAShortKeepAlive) {
    Bridge b;
    // The two times are far enough apart for a pause to fall between them, which the second half
    // of the test uses.
    b.server.set_transport(toolgate::transport::system_bind(),
                           toolgate::transport::Limits{.head_timeout = 300ms, .idle_timeout = 1500ms});
    ASSERT_TRUE(b.start());

    // A head trickled one byte at a time is cut off when its time is up, long before it ends.
    RawSocket slow(b.port());
    // The request line is complete, but the bytes that follow only lengthen the first header name,
    // so the head never ends.
    boost::asio::write(slow.socket, boost::asio::buffer(std::string("POST /mcp HTTP/1.1\r\n")));
    bool cut = false;
    // Sixty bytes 50 ms apart take 3 s, ten times the deadline. A timer restarted by each byte
    // would never run out at this pace, so being cut off shows that the limit covers the head as a
    // whole.
    for (int i = 0; i < 60 && !cut; ++i) {
        boost::system::error_code ec;
        // With an error code, writing to a connection that the server has closed ends the loop
        // instead of throwing.
        boost::asio::write(slow.socket, boost::asio::buffer(std::string("x")), ec);
        std::this_thread::sleep_for(50ms);
        cut = ec || slow.closed();
    }
    EXPECT_TRUE(cut) << "still open after 3 s of trickling";

    // Shown the token, a connection may pause for longer than that before its next request,
    // and is closed once the keep-alive has passed.
    Client client(b.port());
    ASSERT_EQ(client.post(kPing, mcp_headers(b.token())).result_int(), 200u);
    // Longer than the 300 ms for a head and shorter than the 1500 ms of keep-alive, so the
    // connection survives only if the longer limit applies between requests.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(client.post(kPing, mcp_headers(b.token())).result_int(), 200u);
    char byte;
    boost::system::error_code ec;
    // Blocks until the server hangs up. The last response has been read in full, so the end of the
    // stream is the next thing to arrive.
    client.stream().socket().read_some(boost::asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, boost::asio::error::eof);
}

TEST(Slots, WhenEveryPlaceForClientsWithTheTokenIsTakenTheNextIsTurnedAway) {
    Bridge b;
    b.server.set_transport(toolgate::transport::system_bind(), toolgate::transport::Limits{.max_connections = 2});
    ASSERT_TRUE(b.start());
    const auto headers = mcp_headers(b.token());
    Client first(b.port());
    Client second(b.port());
    // Both clients have to send a request first, because showing the token is what gives them
    // their places.
    ASSERT_EQ(first.post(kPing, headers).result_int(), 200u);
    ASSERT_EQ(second.post(kPing, headers).result_int(), 200u);
    Client third(b.port());
    // The token is valid, hence 503 and not 401. Clients that have shown it are not pushed out for
    // a newcomer, as the last check on `first` confirms.
    auto busy = third.post(kPing, headers);
    EXPECT_EQ(busy.result_int(), 503u);
    EXPECT_EQ(busy.body(), "Service Unavailable: too many open connections");
    EXPECT_EQ(first.post(kPing, headers).result_int(), 200u);
}

TEST(Configs, SlugsAndSnippets) {
    // The literal with the non-ASCII name is split before "code" because a hex escape takes in
    // every hex digit that follows, and 'c' is one.
    const struct {
        const char* name;
        const char* slug;
    } slugs[] = {{"Zeduv", "zeduv"},
                 {"My App!", "my-app"},
                 {"Zeduv 2.0", "zeduv-2-0"},
                 {"A--B", "a-b"},
                 {" - ", ""},
                 {"\xC3\x9Cn\xC3\xAF"
                  "code",
                  "n-code"},
                 {"日本", ""}};
    // ASCII letters are lowercased and kept along with digits, and a run of anything else becomes
    // a single hyphen, with none at either end. "My App!" gives "my-app", and a name with nothing
    // to keep gives an empty slug.
    for (const auto& s : slugs) EXPECT_EQ(toolgate::slug(s.name), s.slug) << s.name;

    const auto c =
        toolgate::render_configs("Zeduv", "http://127.0.0.1:43110/mcp", "TOKEN",
                                 toolgate::BridgeLaunch{"/opt/mcp-stdio-bridge", {"--app-id", "com.zeduv.app"}});
    // The exact text is compared. The top-level keys keep a fixed order of their own, while those
    // inside the nested objects are sorted by name.
    EXPECT_EQ(
        platform::json::to_text(c),
        R"({"name":"zeduv","url":"http://127.0.0.1:43110/mcp","token":"TOKEN",)"
        R"("claudeCode":"claude mcp add --transport http zeduv http://127.0.0.1:43110/mcp --header \"Authorization: Bearer TOKEN\"",)"
        R"("cursor":{"mcpServers":{"zeduv":{"headers":{"Authorization":"Bearer TOKEN"},"url":"http://127.0.0.1:43110/mcp"}}},)"
        R"("vscode":{"servers":{"zeduv":{"headers":{"Authorization":"Bearer TOKEN"},"type":"http","url":"http://127.0.0.1:43110/mcp"}}},)"
        R"("codex":"[mcp_servers.zeduv]\nurl = \"http://127.0.0.1:43110/mcp\"\nhttp_headers = { \"Authorization\" = \"Bearer TOKEN\" }\n",)"
        R"("claudeDesktop":{"mcpServers":{"zeduv":{"args":["--app-id","com.zeduv.app"],"command":"/opt/mcp-stdio-bridge"}}}})");
    // The slug of this name is empty, so the name falls back to "app". Without a bridge program to
    // launch there is no Claude Desktop entry, and the key is written as null rather than dropped.
    const auto fallback = toolgate::render_configs("日本", "u", "t", std::nullopt);
    EXPECT_EQ(fallback.name, "app");
    EXPECT_FALSE(fallback.claude_desktop.has_value());
    EXPECT_NE(platform::json::to_text(fallback).find(R"("claudeDesktop":null)"), std::string::npos);
}

TEST(Commands, AnswersOfThePluginCommands) {
    Bridge b(toolgate::Builder{.bridge_command = "/opt/zeduv/mcp-stdio-bridge"});
    using Answer = std::optional<std::expected<std::string, std::string>>;
    // The answer has two layers: the outer optional is empty when no command has that name, and
    // the inner value holds either the JSON text or an error message.
    auto run = [&](std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        return b.host->run(toolgate::run_command(b.server, name, args));
    };
    auto text = [](const Answer& a) { return a && *a ? **a : std::string("<none>"); };
    EXPECT_EQ(text(run("connection_configs")), "null");
    // Stopping a server that is not running is no error and answers with the status, as starting
    // does.
    const auto stopped = run("stop");
    ASSERT_TRUE(stopped && *stopped);
    EXPECT_TRUE((*stopped)->starts_with(R"({"running":false,)"));
    // No request with this id is waiting, which is an ordinary "false". Leaving the id out, as in
    // the next call, is an error.
    EXPECT_EQ(text(run("respond_access", {{"id", 4}, {"allow", true}})), "false");
    EXPECT_EQ(run("respond_access", {{"allow", true}})->error(),
              "invalid args `id` for command `respond_access`: missing required key id");
    EXPECT_FALSE(run("nope").has_value());
    const auto started = run("start");
    ASSERT_TRUE(started && *started);
    EXPECT_TRUE((*started)->starts_with(R"({"running":true,"url":"http://127.0.0.1:)"));
    const auto configs = nlohmann::json::parse(**run("connection_configs"));
    // The bridge program is told which app it belongs to by the host's identifier.
    EXPECT_EQ(configs["claudeDesktop"]["mcpServers"]["zeduv"]["args"],
              nlohmann::json::parse(R"(["--app-id","com.zeduv.test"])"));
    EXPECT_EQ(text(run("rotate_token")), "null");
    EXPECT_TRUE(toolgate::is_async_command("start") && !toolgate::is_async_command("status"));
}

TEST(Plugin, SetupMakesTheStateOnceAndAutostarts) {
    zeduv_test::TempDir home;
    auto host = std::make_shared<TestHost>(home.path);
    toolgate::Plugin plugin(toolgate::Builder{.tools = toolgate_test::sample_tools(), .autostart = true});
    auto server = plugin.setup(host);
    ASSERT_TRUE(server);
    // Setup returns without waiting for the autostart, so the running state has to be polled for.
    EXPECT_TRUE(eventually([&] { return server->status().running; }));
    // The second call returns nothing instead of a second server on the same directory.
    EXPECT_FALSE(plugin.setup(host));
    host->run(server->stop());
}
