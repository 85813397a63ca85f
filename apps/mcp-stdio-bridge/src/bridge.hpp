#pragma once
// The bridge between a client speaking MCP over standard input and output (one JSON-RPC message
// per line) and Zeduv's MCP server (Streamable HTTP on this machine). Every message read is sent
// to the server as one POST with the token as bearer; every message the server answers with, a
// JSON body or the events of an event stream, is written as one line. Messages are sent in the
// order they were read, and the answers are read concurrently, so a slow tool call holds nothing
// up. The discovery file is read before every message, so a server that moved to another port or
// took a new token is followed; a server session the server forgot (it was restarted) is opened
// again with the client's own "initialize".

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "diagnosis.hpp"
#include "target.hpp"

namespace stdio_bridge {

// What a client is told, on standard error and in the error answer, while the server cannot be
// reached and nothing more can be found out (see diagnosis.hpp for what can).
inline constexpr std::string_view kNotRunning =
    "Zeduv's MCP server is not running: turn it on in Zeduv's settings, MCP section";
// The code of the error answers the bridge makes itself.
inline constexpr int kBridgeError = -32000;
// How long a request may wait for its answer before the bridge asks whether the server answers
// at all (a ping on a connection of its own, given kPingWait): a server that answers the ping is
// busy with a long call and is waited for again; one that does not (stopped, hung) gets the
// request answered with an error that says so.
inline constexpr std::chrono::milliseconds kAnswerLimit{30000};
inline constexpr std::chrono::milliseconds kPingWait{5000};

class Bridge {
public:
    // `write` gets one message without its line end; `say` one line for standard error.
    using Write = std::function<void(std::string_view)>;
    using Say = std::function<void(std::string_view)>;

    // Why the server cannot be reached: given the discovery file whose server did not answer, or
    // none when there was no file. By default kNotRunning.
    using Explain = std::function<std::string(const std::optional<StaleFile>& file)>;

    Bridge(boost::asio::any_io_executor executor, std::filesystem::path dir, std::string version, Write write, Say say,
           Explain explain = {});
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // One line read from standard input.
    void receive(std::string line);
    // Standard input ended.
    void end_of_input();
    // Sends what arrives until the end of input, then waits for every answer still due.
    boost::asio::awaitable<void> run();
    // The wait before the server is asked whether it answers at all (kAnswerLimit by default).
    void set_answer_limit(std::chrono::milliseconds limit) { answer_limit_ = limit; }

private:
    struct Message;
    struct Connection;
    struct Failure;
    struct Watch;

    boost::asio::awaitable<void> forward(Message message, std::unique_ptr<Connection> connection);
    boost::asio::awaitable<void> exchange(const Message& message, std::unique_ptr<Connection> connection,
                                          bool& answered, std::string& failure, Watch& watch);
    boost::asio::awaitable<void> watch_answer(std::shared_ptr<Watch> watch, Target target);
    boost::asio::awaitable<bool> server_answers(const Target& target);
    boost::asio::awaitable<std::unique_ptr<Connection>> open(const Message& message, std::string& failure);
    boost::asio::awaitable<bool> read_answer(Connection& connection, const Message& message, bool& answered,
                                             bool discard, std::string& failure);
    boost::asio::awaitable<void> reopen_session();
    boost::asio::awaitable<void> close_session();
    void deliver(std::string_view text, const Message& message, bool& answered, bool discard);
    void answer_error(const Message& message, std::string_view text);
    void wake();
    // Says why the server cannot be reached, once while the reason stays the same.
    std::string unreachable(const std::optional<StaleFile>& file);

    boost::asio::any_io_executor executor_;
    std::filesystem::path dir_;
    std::string version_;
    Write write_;
    Say say_;
    std::deque<std::string> lines_;
    bool ended_ = false;
    std::size_t in_flight_ = 0;
    boost::asio::steady_timer wake_;
    // The server session, when the server keeps one, and the client's "initialize" that opened it.
    std::optional<std::string> session_;
    std::optional<std::string> protocol_version_;
    std::optional<std::string> initialize_;
    std::optional<Target> last_target_;
    std::string user_agent_;
    Explain explain_;
    // What standard error was last told about an unreachable server, while it stays unreachable.
    std::optional<std::string> told_unreachable_;
    std::chrono::milliseconds answer_limit_ = kAnswerLimit;
};

// A JSON text as one line: outside strings JSON allows line ends only as white space, and inside
// them not at all, so dropping CR and LF keeps the message as it was.
std::string one_line(std::string_view json);

}  // namespace stdio_bridge
