/*
 * Renders ready-to-paste settings for several MCP clients from one server name, address and token;
 * slug first turns the name into a key that fits a shell word, a JSON member and a TOML table name
 * alike.
 */
#include "toolgate/configs.hpp"

#include <fmt/format.h>

namespace toolgate {

// Maps each character to a lower-case letter, a digit or a hyphen, then joins the non-empty pieces
// with single hyphens. `Über  Tool!` becomes `-ber--tool-` and then `ber-tool`; text without an
// ASCII letter or digit gives an empty string.
std::string slug(std::string_view text) {
    std::string mapped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte: its character is already mapped
        if (c >= 'A' && c <= 'Z') mapped += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) mapped += static_cast<char>(c);
        else mapped += '-';
    }
    std::string out;
    std::size_t start = 0;
    while (start <= mapped.size()) {
        const std::size_t end = std::min(mapped.find('-', start), mapped.size());
        if (end > start) {
            if (!out.empty()) out += '-';
            out.append(mapped, start, end - start);
        }
        start = end + 1;
    }
    return out;
}

ConnectionConfigs render_configs(std::string_view name, std::string_view url, std::string_view token,
                                 const std::optional<BridgeLaunch>& bridge) {
    std::string key = slug(name);
    if (key.empty()) key = kFallbackSlug;
    const std::string bearer = fmt::format("Bearer {}", token);
    ConnectionConfigs c;
    c.claude_code =
        fmt::format("claude mcp add --transport http {} {} --header \"Authorization: {}\"", key, url, bearer);
    const nlohmann::json headers = {{"Authorization", bearer}};
    c.cursor = {{"mcpServers", {{key, {{"headers", headers}, {"url", url}}}}}};
    c.vscode = {{"servers", {{key, {{"headers", headers}, {"type", "http"}, {"url", url}}}}}};
    c.codex = fmt::format("[mcp_servers.{}]\nurl = \"{}\"\nhttp_headers = {{ \"Authorization\" = \"{}\" }}\n", key, url,
                          bearer);
    // This entry starts a local command, so it carries neither the address nor the token.
    if (bridge)
        c.claude_desktop =
            nlohmann::json{{"mcpServers", {{key, {{"args", bridge->args}, {"command", bridge->command}}}}}};
    // key moves last, as the texts above still read it.
    c.name = std::move(key);
    c.url = std::string(url);
    c.token = std::string(token);
    return c;
}

}  // namespace toolgate
