/*
 * Answers the MCP requests for initialize, discovery, tool listing and tool calls from a fixed set
 * of tools. Registry::make checks and indexes the tools once; the listing is built on first use
 * and then shared by later requests. The handlers that take a request check its parameters first,
 * then ask Clients to admit the caller, and only then negotiate a version or touch the registry.
 * Refusals and bad parameters become an RpcError, while a tool's own failure travels on as its
 * outcome.
 */
#include "toolgate/server.hpp"

#include <mutex>

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "toolgate/content.hpp"

namespace toolgate {

namespace {
constexpr std::string_view kTarget = "toolgate::server";
// Lies in the range JSON-RPC leaves to servers; the two codes below are ones it predefines.
constexpr int kRefused = -32001;
constexpr int kInvalidParams = -32602;
constexpr int kInternal = -32603;

// Compares ASCII ranges by hand, so the locale has no say and any byte of a non-ASCII character is
// refused. The length is counted in bytes.
bool valid_name(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '-'))
            return false;
    return true;
}

std::optional<std::string_view> user_agent(const RequestContext& context) {
    if (!context.headers) return std::nullopt;
    const auto it = context.headers->find("user-agent");
    if (it == context.headers->end()) return std::nullopt;
    // The view points into the context's headers and must not outlive them.
    return std::string_view(it->value());
}

}  // namespace

// Copies a value depth first. The source keeps its object keys sorted, so the copy has them in
// that sorted order, not in the order they were first written.
nlohmann::ordered_json to_ordered(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::object: {
            nlohmann::ordered_json out = nlohmann::ordered_json::object();
            for (const auto& [k, v] : value.items()) out.emplace(k, to_ordered(v));
            return out;
        }
        case nlohmann::json::value_t::array: {
            nlohmann::ordered_json out = nlohmann::ordered_json::array();
            out.get_ref<nlohmann::ordered_json::array_t&>().reserve(value.size());
            for (const auto& v : value) out.push_back(to_ordered(v));
            return out;
        }
        case nlohmann::json::value_t::string: return value.get_ref<const std::string&>();
        case nlohmann::json::value_t::boolean: return value.get<bool>();
        case nlohmann::json::value_t::number_integer: return value.get<std::int64_t>();
        // Signed and unsigned stay apart, so a value above the int64 maximum, such as
        // 18446744073709551615, survives exactly.
        case nlohmann::json::value_t::number_unsigned: return value.get<std::uint64_t>();
        case nlohmann::json::value_t::number_float: return value.get<double>();
        // Null lands here, and so does a binary value, which becomes null.
        default: return nullptr;
    }
}

// Held through a shared pointer because a once_flag can be neither copied nor moved, while a
// Registry is returned by value.
struct Registry::ListingCell {
    std::once_flag once;
    ToolListing listing;
};

std::expected<Registry, std::string> Registry::make(std::vector<ToolDef> tools) {
    Registry r;
    r.listing_ = std::make_shared<ListingCell>();
    r.index_.reserve(tools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const std::string& name = tools[i].name;
        if (!valid_name(name))
            return std::unexpected(
                fmt::format("invalid MCP tool name `{}`: use 1-128 characters from [A-Za-z0-9_.-]", name));
        // The index stores positions, not pointers, so it stays right when the vector is moved
        // into the registry below. The first repeated name ends the build.
        if (!r.index_.emplace(name, i).second)
            return std::unexpected(fmt::format("duplicate MCP tool name `{}`", name));
    }
    r.tools_ = std::move(tools);
    return r;
}

// Gives null for an unknown name; otherwise the pointer leads into tools_ and is good only as long
// as the registry keeps it.
const ToolDef* Registry::get(std::string_view name) const {
    const auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &tools_[it->second];
}

namespace {

// One tool record of the listing: its texts, its schemas, and the annotations that are set.
Result tool_record(const ToolDef& tool, const ToolSchemas& s) {
    Result record = Result::object();
    record["name"] = tool.name;
    if (tool.title) record["title"] = *tool.title;
    if (tool.description) record["description"] = *tool.description;
    record["inputSchema"] = to_ordered(s.input);
    if (s.output) record["outputSchema"] = to_ordered(*s.output);
    Result annotations = Result::object();
    if (tool.title) annotations["title"] = *tool.title;
    // Tests whether the hint was set, not its value: a hint set to false is still written, and one
    // left unset is omitted.
    if (tool.read_only_hint) annotations["readOnlyHint"] = *tool.read_only_hint;
    if (tool.destructive_hint) annotations["destructiveHint"] = *tool.destructive_hint;
    if (tool.idempotent_hint) annotations["idempotentHint"] = *tool.idempotent_hint;
    if (tool.open_world_hint) annotations["openWorldHint"] = *tool.open_world_hint;
    if (!annotations.empty()) record["annotations"] = std::move(annotations);
    return record;
}

}  // namespace

const ToolListing& Registry::listing() const {
    // A build that throws leaves the flag unset, and the next caller builds again.
    std::call_once(listing_->once, [this] {
        // Built in a local and moved into the cell at the end, so a throw midway leaves no
        // half-filled listing behind.
        ToolListing made;
        Result tools = Result::array();
        for (const ToolDef& tool : tools_) {
            const SchemasOrFailure& schemas = tool.schemas();
            if (const auto* failure = std::get_if<std::string>(&schemas)) {
                // One tool with a failed schema does not spoil the list; its name and reason are
                // kept for tool_listing to log.
                made.left_out.emplace_back(tool.name, *failure);
                continue;
            }
            tools.push_back(tool_record(tool, std::get<ToolSchemas>(schemas)));
        }
        made.result = Result::object();
        made.result["tools"] = std::move(tools);
        // Compact output; invalid UTF-8 in a tool's text is replaced, where the default handler
        // would throw and fail the whole listing.
        made.text = made.result.dump(-1, ' ', false, Result::error_handler_t::replace);
        listing_->listing = std::move(made);
    });
    return listing_->listing;
}

McpHandler::McpHandler(AppHandle app, std::shared_ptr<const Registry> registry, std::shared_ptr<const ServerInfo> info,
                       std::shared_ptr<Clients> clients)
    : app_(std::move(app)), registry_(std::move(registry)), info_(std::move(info)), clients_(std::move(clients)) {}

Result McpHandler::get_info(std::string_view version) const {
    Result out = Result::object();
    out["protocolVersion"] = version;
    out["capabilities"] = {{"tools", Result::object()}};
    out["serverInfo"] = {{"name", info_->name}, {"version", info_->version}};
    return out;
}

Result McpHandler::discover() const {
    // Only the capabilities are taken from here, so both ways of introducing the server announce
    // the same ones.
    const Result info = get_info();
    Result out = Result::object();
    Result versions = Result::array();
    for (auto v : kProtocolVersions) versions.push_back(v);
    out["supportedVersions"] = std::move(versions);
    out["capabilities"] = info["capabilities"];
    out["ttlMs"] = 0;
    out["cacheScope"] = "private";
    return out;
}

// An unknown version and kModernVersion both get the fallback, so initialize never settles on the
// modern one. Returning `v` instead of `requested` keeps the result independent of the request's
// string.
std::string_view McpHandler::negotiate(std::string_view requested) {
    for (auto v : kProtocolVersions)
        if (v == requested && v != kModernVersion) return v;
    return kInitializeFallback;
}

// An empty result means admitted; a value is the refusal to send back. The context is held by
// reference across the wait, so the caller must keep it alive until this finishes.
boost::asio::awaitable<std::optional<RpcError>> McpHandler::admit(const std::optional<ClientInfo>& caller,
                                                                  const RequestContext& context) const {
    auto admitted = co_await clients_->admit(*app_, caller, context.meta, user_agent(context));
    if (admitted) co_return std::nullopt;
    co_return RpcError{kRefused, std::move(admitted.error()), std::nullopt};
}

boost::asio::awaitable<Answer> McpHandler::initialize(const nlohmann::json& params,
                                                      const RequestContext& context) const {
    // The parameters as the protocol defines them: a version, capabilities and clientInfo.
    const auto version = params.find("protocolVersion");
    const auto info = params.find("clientInfo");
    const auto caps = params.find("capabilities");
    // Each key is tested with contains before it is read, since operator[] on a const object
    // requires the key to exist. Parameters that are not an object make find return end, and so
    // are refused below. Capabilities may be absent, but must be an object when given.
    const bool info_ok = info != params.end() && info->is_object() && info->contains("name") &&
                         (*info)["name"].is_string() && info->contains("version") && (*info)["version"].is_string();
    if (version == params.end() || !version->is_string() || !info_ok || (caps != params.end() && !caps->is_object()))
        co_return std::unexpected(
            RpcError{kInvalidParams, "Invalid params: initialize needs protocolVersion, capabilities and clientInfo",
                     std::nullopt});
    const ClientInfo client{(*info)["name"].get<std::string>(), (*info)["version"].get<std::string>()};
    if (auto refused = co_await admit(client, context)) co_return std::unexpected(std::move(*refused));
    co_return get_info(negotiate(version->get_ref<const std::string&>()));
}

boost::asio::awaitable<std::expected<const ToolListing*, RpcError>> McpHandler::tool_listing(
    const nlohmann::json& params, const RequestContext& context) const {
    // Only the cursor's type is checked; the answer is the full list whatever it says. Null or
    // missing parameters count as no cursor.
    if (const auto cursor = params.find("cursor"); cursor != params.end() && !cursor->is_string() && !cursor->is_null())
        co_return std::unexpected(RpcError{kInvalidParams, "Invalid params: cursor must be a string", std::nullopt});
    if (auto refused = co_await admit(std::nullopt, context)) co_return std::unexpected(std::move(*refused));
    // The listing is cached but its left-out tools are logged again for each admitted request. The
    // pointer returned below leads into the registry's cell, not to a copy.
    const ToolListing& listing = registry_->listing();
    for (const auto& [name, failure] : listing.left_out)
        platform::log::error(kTarget, "not listing MCP tool `{}`: {}", name, failure);
    co_return &listing;
}

boost::asio::awaitable<Answer> McpHandler::list_tools(const nlohmann::json& params,
                                                      const RequestContext& context) const {
    auto listing = co_await tool_listing(params, context);
    if (!listing) co_return std::unexpected(std::move(listing.error()));
    // Copies the cached result, as the listing itself is shared and const.
    co_return (*listing)->result;
}

boost::asio::awaitable<Answer> McpHandler::call_tool(const nlohmann::json& params,
                                                     const RequestContext& context) const {
    const auto name = params.find("name");
    const auto args = params.find("arguments");
    if (name == params.end() || !name->is_string() || (args != params.end() && !args->is_object() && !args->is_null()))
        co_return std::unexpected(
            RpcError{kInvalidParams, "Invalid params: tools/call needs a name and an arguments object", std::nullopt});
    if (auto refused = co_await admit(std::nullopt, context)) co_return std::unexpected(std::move(*refused));
    // Refers into `params`, which must therefore outlive the handler's wait below.
    const std::string& tool_name = name->get_ref<const std::string&>();
    const ToolDef* tool = registry_->get(tool_name);
    if (!tool)
        co_return std::unexpected(RpcError{
            kInvalidParams, fmt::format("unknown tool {}", platform::json::ticked_excerpt(tool_name)), std::nullopt});
    // A tool left out of the listing for its schemas is refused here by the same check, before its
    // handler runs.
    const SchemasOrFailure& schemas = tool->schemas();
    if (const auto* failure = std::get_if<std::string>(&schemas))
        co_return std::unexpected(
            RpcError{kInternal, fmt::format("tool `{}` is unavailable: {}", tool_name, *failure), std::nullopt});
    const ToolSchemas& s = std::get<ToolSchemas>(schemas);
    // Three states for to_call_result: empty for no output schema, false for a schema used as
    // given, true for one wrapped in an object.
    const std::optional<bool> form = s.output ? std::optional<bool>(s.output_wrapped) : std::nullopt;
    ArgMap arguments;
    // Missing or null arguments leave the map empty, so the handler still runs.
    if (args != params.end() && args->is_object()) arguments = args->get<ArgMap>();
    ToolOutcome outcome = co_await tool->handler(app_, std::move(arguments));
    if (!outcome) platform::log::debug(kTarget, "MCP tool `{}` failed: {}", tool_name, outcome.error().display());
    // A failed outcome goes through here as well and is not made an RpcError by this method.
    co_return to_call_result(std::move(outcome), form);
}

}  // namespace toolgate
