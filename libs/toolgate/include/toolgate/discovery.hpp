// The discovery file "mcp.json": where the running server listens and which token it wants.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/json/json.hpp"
#include "toolgate/secure_fs.hpp"

namespace toolgate::discovery {

struct Discovery {
    std::uint32_t version = 1;
    std::string url;
    std::uint16_t port = 0;
    std::string token;
    std::uint32_t pid = 0;
    std::string app_name;
    std::string identifier;
};

// The file's text: pretty-printed, members in declaration order, no final line end.
std::string render(const Discovery& record);

std::expected<void, secure_fs::IoError> write(const std::filesystem::path& dir, const Discovery& record);
// Deletes "mcp.json" in `dir`; nothing there is success.
std::expected<void, secure_fs::IoError> remove(const std::filesystem::path& dir);

// Reads "mcp.json" in `dir`, as another local program does to find the running server. The file
// holds the token, so only a regular file owned by this user and closed to group and others is
// taken; a link is refused. No file there is an error with the code ENOENT.
std::expected<Discovery, secure_fs::IoError> read(const std::filesystem::path& dir);

}  // namespace toolgate::discovery

template <>
inline const auto platform::json::description<toolgate::discovery::Discovery> =
    platform::json::record<toolgate::discovery::Discovery>(
        "Discovery", "toolgate::discovery", platform::json::field("version", &toolgate::discovery::Discovery::version),
        platform::json::field("url", &toolgate::discovery::Discovery::url),
        platform::json::field("port", &toolgate::discovery::Discovery::port),
        platform::json::field("token", &toolgate::discovery::Discovery::token),
        platform::json::field("pid", &toolgate::discovery::Discovery::pid),
        platform::json::field("appName", &toolgate::discovery::Discovery::app_name),
        platform::json::field("identifier", &toolgate::discovery::Discovery::identifier));
