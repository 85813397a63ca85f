// The bridge's answers to MCP requests: the tool registry, the server's name and version, and
// the handler of "initialize", "tools/list" and "tools/call".
#pragma once

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/fields.hpp>
#include <nlohmann/json.hpp>

#include "toolgate/clients.hpp"
#include "toolgate/host.hpp"
#include "toolgate/tool.hpp"

namespace toolgate {

// The protocol revisions the server knows, oldest first. The newest is served without the
// initialize handshake only; an initialize asking for it gets kInitializeFallback.
inline constexpr std::array<std::string_view, 5> kProtocolVersions = {"2024-11-05", "2025-03-26", "2025-06-18",
                                                                      "2025-11-25", "2026-07-28"};
inline constexpr std::string_view kModernVersion = "2026-07-28";
inline constexpr std::string_view kInitializeFallback = "2025-11-25";

// A result object; members keep the order in which they were written.
using Result = nlohmann::ordered_json;

// The answer of "tools/list". The tools and their schemas never change once built, so it is made
// once and shared: the result object, its compact JSON text, and the tools left out of it with
// the reason (logged again at every listing).
struct ToolListing {
    Result result;
    std::string text;
    std::vector<std::pair<std::string, std::string>> left_out;
};

class Registry {
public:
    // The registry of `tools` in their order, or "invalid MCP tool name `{}`: ..." /
    // "duplicate MCP tool name `{}`" for the first tool that breaks a rule.
    static std::expected<Registry, std::string> make(std::vector<ToolDef> tools);

    const ToolDef* get(std::string_view name) const;
    const std::vector<ToolDef>& tools() const { return tools_; }

    // The listing of the tools, built (with every tool's schemas) by the first caller.
    const ToolListing& listing() const;

private:
    struct ListingCell;
    std::vector<ToolDef> tools_;
    std::unordered_map<std::string, std::size_t> index_;
    std::shared_ptr<ListingCell> listing_;
};

struct ServerInfo {
    std::string name;
    std::string version;
};

// A JSON-RPC error object (no "data" unless given).
struct RpcError {
    int code = 0;
    std::string message;
    std::optional<nlohmann::json> data;
};

using Answer = std::expected<Result, RpcError>;

// What a request brings besides its parameters: its "_meta" object and the HTTP head.
struct RequestContext {
    const nlohmann::json* meta = nullptr;
    const boost::beast::http::fields* headers = nullptr;
};

// Answers MCP requests. Cheap to copy; copies share the registry, server info and clients.
class McpHandler {
public:
    McpHandler(AppHandle app, std::shared_ptr<const Registry> registry, std::shared_ptr<const ServerInfo> info,
               std::shared_ptr<Clients> clients);

    // The server description: capabilities {"tools":{}} and serverInfo, at `version`.
    Result get_info(std::string_view version = kModernVersion) const;
    // The answer of "server/discover" on the newest revision.
    Result discover() const;

    boost::asio::awaitable<Answer> initialize(const nlohmann::json& params, const RequestContext& context) const;
    boost::asio::awaitable<Answer> list_tools(const nlohmann::json& params, const RequestContext& context) const;
    // The same answer as the shared listing itself, without a copy.
    boost::asio::awaitable<std::expected<const ToolListing*, RpcError>> tool_listing(
        const nlohmann::json& params, const RequestContext& context) const;
    boost::asio::awaitable<Answer> call_tool(const nlohmann::json& params, const RequestContext& context) const;

    const ServerInfo& server_info() const { return *info_; }

    // The version an initialize asking for `requested` is answered with.
    static std::string_view negotiate(std::string_view requested);

private:
    boost::asio::awaitable<std::optional<RpcError>> admit(const std::optional<ClientInfo>& caller,
                                                          const RequestContext& context) const;

    AppHandle app_;
    std::shared_ptr<const Registry> registry_;
    std::shared_ptr<const ServerInfo> info_;
    std::shared_ptr<Clients> clients_;
};

// A JSON value with its objects' members kept in their (sorted) order, as an ordered value.
nlohmann::ordered_json to_ordered(const nlohmann::json& value);

}  // namespace toolgate
