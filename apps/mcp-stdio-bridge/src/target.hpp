#pragma once
// Where the bridge finds Zeduv's MCP server: the command line names the application identifier,
// the identifier names the data folder, and the discovery file there names the address and the
// token of the running server.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/fs/xdg.hpp"

namespace stdio_bridge {

struct Options {
    std::string app_id;
    bool help = false;
    bool version = false;
};

// "--app-id ID" (or "--app-id=ID"), "--help", "--version". The identifier names a folder, so it
// must be a reverse-domain name: letters, digits, ".", "-" and "_", not "." or "..".
std::expected<Options, std::string> parse_options(std::span<const char* const> args);

// The folder of the server's private files: the data home, the identifier, "toolgate".
std::optional<std::filesystem::path> bridge_dir(
    std::string_view app_id, const platform::fs::Environment& env = platform::fs::process_environment);

// The server as the discovery file names it.
struct Target {
    std::string host;  // an address on this machine: 127.0.0.1 or ::1
    std::uint16_t port = 0;
    std::string path;  // the request target, "/mcp"
    std::string token;
    std::string url;  // as the file gives it, for messages
    pid_t pid = 0;    // the process that wrote the file
    bool operator==(const Target&) const = default;
};

// The URL must be plain HTTP to this machine: the token is never sent anywhere else.
std::expected<Target, std::string> target_from(std::string_view url, std::string token);

// Reads the discovery file in `dir`. `not_running` is set when there is none (the server is off).
struct TargetError {
    std::string message;
    bool not_running = false;
};
std::expected<Target, TargetError> read_target(const std::filesystem::path& dir);

}  // namespace stdio_bridge
