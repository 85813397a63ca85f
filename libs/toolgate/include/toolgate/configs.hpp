// Ready-made snippets that connect known AI clients to the running server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/json.hpp"

namespace toolgate {

struct ConnectionConfigs {
    std::string name;  // the server name's slug
    std::string url;
    std::string token;
    std::string claude_code;  // a command line
    nlohmann::json cursor;    // JSON documents, keys in ascending order
    nlohmann::json vscode;
    std::string codex;                             // a TOML fragment
    std::optional<nlohmann::json> claude_desktop;  // launches the companion program; null without it
};

// The companion program as an AI client launches it.
struct BridgeLaunch {
    std::string command;
    std::vector<std::string> args;
};

// What every snippet registers the server under when the name has no usable character.
inline constexpr std::string_view kFallbackSlug = "app";

// ASCII letters (lower-cased) and digits kept, every other character a hyphen, runs of hyphens
// joined and trimmed. May be empty.
std::string slug(std::string_view text);

ConnectionConfigs render_configs(std::string_view name, std::string_view url, std::string_view token,
                                 const std::optional<BridgeLaunch>& bridge);

}  // namespace toolgate

template <>
inline const auto platform::json::description<toolgate::ConnectionConfigs> =
    platform::json::record<toolgate::ConnectionConfigs>(
        "ConnectionConfigs", "toolgate::plugin", platform::json::field("name", &toolgate::ConnectionConfigs::name),
        platform::json::field("url", &toolgate::ConnectionConfigs::url),
        platform::json::field("token", &toolgate::ConnectionConfigs::token),
        platform::json::field("claudeCode", &toolgate::ConnectionConfigs::claude_code),
        platform::json::field("cursor", &toolgate::ConnectionConfigs::cursor),
        platform::json::field("vscode", &toolgate::ConnectionConfigs::vscode),
        platform::json::field("codex", &toolgate::ConnectionConfigs::codex),
        platform::json::field("claudeDesktop", &toolgate::ConnectionConfigs::claude_desktop));
