// mcp-stdio-bridge: lets an AI client that launches MCP servers as programs (speaking JSON-RPC on
// standard input and output) reach Zeduv's MCP server, which listens on this machine over HTTP.
//
//   mcp-stdio-bridge --app-id com.zeduv.app
//
// Standard input is read on a thread of its own, so a line arrives while answers are awaited;
// everything else runs on one event loop. Messages to the user go to standard error, prefixed
// with the program's name; the token is never written anywhere.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "bridge.hpp"
#include "target.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: mcp-stdio-bridge --app-id ID\n"
    "\n"
    "Connects an MCP client that speaks over standard input and output to Zeduv's MCP server\n"
    "on this computer. ID is Zeduv's application identifier; the server's address and token\n"
    "are read from the file toolgate/mcp.json in Zeduv's data folder. Switch the server on in\n"
    "Zeduv's settings, MCP section.\n";

void say(std::string_view text) { fmt::print(stderr, "mcp-stdio-bridge: {}\n", text); }

}  // namespace

int main(int argc, char** argv) {
    auto options = stdio_bridge::parse_options(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
    if (!options) {
        say(options.error());
        std::fputs(kUsage.data(), stderr);
        return 2;
    }
    if (options->help) {
        std::fputs(kUsage.data(), stdout);
        return 0;
    }
    if (options->version) {
        fmt::print("mcp-stdio-bridge {}\n", ZEDUV_VERSION);
        return 0;
    }
    auto dir = stdio_bridge::bridge_dir(options->app_id);
    if (!dir) {
        say("cannot find the data folder: neither XDG_DATA_HOME nor HOME is set");
        return 1;
    }
    // A client that went away closes standard output: writing then fails instead of killing us.
    std::signal(SIGPIPE, SIG_IGN);

    boost::asio::io_context io;
    stdio_bridge::Bridge bridge(
        io.get_executor(), *dir, ZEDUV_VERSION,
        [](std::string_view line) {
            if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fputc('\n', stdout) == EOF ||
                std::fflush(stdout) != 0)
                std::_Exit(1);  // nobody is left to read the answers
        },
        say,
        [probe = stdio_bridge::system_probe(options->app_id),
         data_dir = dir->parent_path()](const std::optional<stdio_bridge::StaleFile>& file) {
            return stdio_bridge::explain(probe, data_dir, file);
        });
#ifdef ZEDUV_TEST_HOOKS
    // Test builds: the system tests wait a second for an answer, not half a minute.
    if (const char* ms = std::getenv("ZEDUV_TEST_BRIDGE_ANSWER_LIMIT_MS"); ms && *ms)
        bridge.set_answer_limit(std::chrono::milliseconds(std::strtoll(ms, nullptr, 10)));
#endif
    boost::asio::co_spawn(io, bridge.run(), [](std::exception_ptr failure) {
        if (!failure) return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            say(fmt::format("stopped: {}", e.what()));
        }
        std::_Exit(1);
    });

    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line))
            boost::asio::post(io, [&bridge, line = std::move(line)]() mutable { bridge.receive(std::move(line)); });
        boost::asio::post(io, [&bridge] { bridge.end_of_input(); });
    });
    io.run();
    reader.join();
    return 0;
}
