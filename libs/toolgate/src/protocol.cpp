/*
 * Answers JSON-RPC messages that arrive as HTTP POST bodies. McpService::handle turns away foreign
 * Host names and other verbs, awaits answer, and copies the Reply's status and body into the HTTP
 * response. answer checks the headers, the JSON, the message shape and the protocol revision in
 * that order, then hands the method to handler_ or to a built-in default. A failed check gives a
 * 4xx status with an error body, while an error from the dispatch travels in a 200 response. The
 * free helpers build those bodies as text, so that a prepared tool listing can be reused without
 * serialising it again.
 */
#include "toolgate/protocol.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "platform/log/log.hpp"

namespace toolgate {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view kTarget = "toolgate::protocol";
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInternalError = -32603;
// The codes above are JSON-RPC's predefined ones. These three lie in -32000 to -32099, the range
// it leaves to server implementations.
constexpr int kHeaderMismatch = -32020;
constexpr int kUnsupportedVersion = -32022;
constexpr int kTransportError = -32000;

std::string lower(std::string_view s) {
    std::string out(s);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can give for bytes above 0x7F.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string error_body(const nlohmann::json& id, const RpcError& error) {
    // The ordered type writes code, message and data in the order they are set here; data is left
    // out when there is none, not written as null. The replace handler puts U+FFFD for invalid
    // UTF-8, where the default handler would throw while an error is being reported.
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    e["code"] = error.code;
    e["message"] = error.message;
    if (error.data) e["data"] = to_ordered(*error.data);
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = to_ordered(id);
    out["error"] = std::move(e);
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string compact(const Result& value) { return value.dump(-1, ' ', false, Result::error_handler_t::replace); }

// The answer envelope around a result given as its compact JSON text: the same bytes as the
// compact text of {"jsonrpc":"2.0","id":id,"result":result}.
std::string result_body_text(const nlohmann::json& id, std::string_view result) {
    // Only the id is serialised here, which also escapes a string id. The result is pasted in as
    // it stands, so it must already be one complete JSON value.
    std::string out = R"({"jsonrpc":"2.0","id":)";
    out += compact(to_ordered(id));
    out += R"(,"result":)";
    out += result;
    out += '}';
    return out;
}

std::string result_body(const nlohmann::json& id, const Result& result) {
    return result_body_text(id, compact(result));
}

// The compact text of an object given as text with the members of `more` added after its own
// (none of them may be among its own).
std::string with_members(std::string_view object, const Result& more) {
    if (more.empty()) return std::string(object);
    const std::string extra = compact(more);
    // Works on the text alone, so object must end in its closing brace with nothing after it. With
    // {"a":1} and {"b":2} the brace is dropped, a comma added, and the second text appended from
    // index 1, giving {"a":1,"b":2}. For {} only the opening brace remains, size 1, and no comma
    // is written.
    std::string out(object.substr(0, object.size() - 1));
    if (out.size() > 1) out += ',';
    out.append(extra, 1);
    return out;
}

McpService::Reply failure(unsigned status, const nlohmann::json& id, int code, std::string message,
                          std::optional<nlohmann::json> data = std::nullopt) {
    return {status, error_body(id, RpcError{code, std::move(message), std::move(data)})};
}

// A value of the client's as an error repeats it: whole when short, else cut to an excerpt with
// its length, so that the error stays small however large the value.
std::string shown(std::string_view value) {
    std::string excerpt = platform::json::quoted_excerpt(value);
    // An excerpt equal to the full quoted form means that nothing was cut, and the value is then
    // returned without quotes.
    return excerpt == platform::json::debug_quoted(value) ? std::string(value) : excerpt;
}

bool known_version(std::string_view v) {
    return std::find(kProtocolVersions.begin(), kProtocolVersions.end(), v) != kProtocolVersions.end();
}

std::string supported_list() {
    std::string out;
    for (auto v : kProtocolVersions) out += out.empty() ? std::string(v) : ", " + std::string(v);
    return out;
}

// The media type without parameters, lower-cased.
std::string media_type(std::string_view value) {
    const auto semi = value.find(';');
    std::string_view type = value.substr(0, semi);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    return lower(type);
}

// Whether an Accept header admits a JSON answer (no header admits anything).
bool accepts_json(const http::fields& headers) {
    const auto it = headers.find(http::field::accept);
    if (it == headers.end()) return true;
    std::string_view rest = it->value();
    while (!rest.empty()) {
        // Each comma-separated range is tested without its parameters, so "text/html,
        // application/json;q=0.9" matches on the second one. An Accept header that is present but
        // empty never enters the loop and is refused.
        const auto comma = rest.find(',');
        const std::string type = media_type(rest.substr(0, comma));
        if (type == "application/json" || type == "application/*" || type == "*/*") return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// Field lookup ignores case. The view points into the header container and is valid only as long
// as that is neither changed nor destroyed.
std::optional<std::string_view> header(const http::fields& headers, std::string_view name) {
    const auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return std::string_view(it->value());
}

// Default answers of the requests that the bridge itself leaves alone.
std::optional<Result> default_answer(std::string_view method) {
    if (method == "ping") return Result::object();
    if (method == "prompts/list") return Result{{"prompts", Result::array()}};
    if (method == "resources/list") return Result{{"resources", Result::array()}};
    if (method == "resources/templates/list") return Result{{"resourceTemplates", Result::array()}};
    return std::nullopt;
}

bool is_listing(std::string_view method) {
    return method == "tools/list" || method == "prompts/list" || method == "resources/list" ||
           method == "resources/templates/list";
}

}  // namespace

// Replies by co_return at the first check that fails. Until the id has been read and found valid,
// errors carry a null id; after that they repeat the client's, which lets it match the error to
// its request.
boost::asio::awaitable<McpService::Reply> McpService::answer(const HttpRequest& request) const {
    static const nlohmann::json kNullId = nullptr;
    const auto& headers = request.base();

    const auto content_type = header(headers, "content-type");
    if (!content_type || media_type(*content_type) != "application/json")
        co_return failure(415, kNullId, kTransportError,
                          "Unsupported Media Type: Content-Type must be application/json");
    if (!accepts_json(headers))
        co_return failure(406, kNullId, kTransportError, "Not Acceptable: Client must accept application/json");

    auto parsed = platform::json::parse(request.body());
    if (!parsed) co_return failure(400, kNullId, kParseError, fmt::format("Parse error: {}", parsed.error().message()));
    const nlohmann::json& message = *parsed;
    if (message.is_array())
        co_return failure(400, kNullId, kInvalidRequest,
                          "Invalid Request: one JSON-RPC message per request; batches are not supported");
    if (!message.is_object())
        co_return failure(400, kNullId, kInvalidRequest, "Invalid Request: not a JSON-RPC message");

    const auto jsonrpc = message.find("jsonrpc");
    const auto method = message.find("method");
    const auto id = message.find("id");
    const auto params = message.find("params");
    const bool version_ok = jsonrpc != message.end() && *jsonrpc == "2.0";
    // A null, fractional or otherwise typed id is present but not usable: the message is then no
    // notification either and ends in the 400 below with a null id.
    const bool id_ok = id != message.end() && (id->is_string() || id->is_number_integer());
    // Both operands are const lvalues, so this binds without a copy, either to the parsed message,
    // which lives in the coroutine frame across the awaits below, or to the static null.
    const nlohmann::json& reply_id = id_ok ? *id : kNullId;

    // Notifications and the client's answers to server requests: accepted, nothing to say.
    if (version_ok && id == message.end() && method != message.end() && method->is_string() &&
        (params == message.end() || params->is_object()))
        co_return Reply{202, {}};
    if (version_ok && id_ok && method == message.end() && (message.contains("result") || message.contains("error")))
        co_return Reply{202, {}};

    if (!version_ok || !id_ok || method == message.end() || !method->is_string() ||
        (params != message.end() && !params->is_object() && !params->is_null()))
        co_return failure(400, reply_id, kInvalidRequest, "Invalid Request: not a valid JSON-RPC request");

    const std::string& name = method->get_ref<const std::string&>();
    static const nlohmann::json kEmpty = nlohmann::json::object();
    // p is an object in every case: absent and null params both become the static empty one, so
    // the lookups below need no further type check.
    const nlohmann::json& p = params != message.end() && params->is_object() ? *params : kEmpty;
    const auto meta_it = p.find("_meta");
    const nlohmann::json* meta = meta_it != p.end() && meta_it->is_object() ? &*meta_it : nullptr;

    // The revision the request is made under: the envelope's claim, else the header's.
    std::optional<std::string> envelope_version;
    if (meta) {
        if (auto v = meta->find(kProtocolVersionMetaKey); v != meta->end()) {
            if (!v->is_string())
                co_return failure(400, reply_id, kInvalidRequest,
                                  "Invalid Request: the protocol version in _meta must be a string");
            envelope_version = v->get<std::string>();
        }
    }
    const auto header_version = header(headers, "mcp-protocol-version");
    if (const auto header_method = header(headers, "mcp-method"); header_method && *header_method != name)
        co_return failure(400, reply_id, kHeaderMismatch,
                          "Header mismatch: Mcp-Method does not match the request's method");
    if (envelope_version && header_version && *header_version != *envelope_version)
        co_return failure(400, reply_id, kHeaderMismatch,
                          "Header mismatch: MCP-Protocol-Version does not match the request's _meta");
    // The claim in the envelope alone makes a request modern; the header does not. initialize is
    // excluded even if its _meta names a version.
    const bool modern = envelope_version.has_value() && name != "initialize";
    // Here only kModernVersion will do. Another revision is refused even if known_version would
    // accept it, and the error's data carries the kProtocolVersions list for the client.
    if (modern && *envelope_version != kModernVersion) {
        nlohmann::json supported = nlohmann::json::array();
        for (auto v : kProtocolVersions) supported.push_back(v);
        const std::string requested = shown(*envelope_version);
        co_return failure(400, reply_id, kUnsupportedVersion,
                          fmt::format("Unsupported protocol version: {}", requested),
                          nlohmann::json{{"requested", requested}, {"supported", std::move(supported)}});
    }
    // Requests without a claim in _meta may omit the header. One that is sent must name a known
    // revision, except on initialize, which is passed on to the handler whatever revision the
    // header names.
    if (!modern && name != "initialize" && header_version && !known_version(*header_version))
        co_return failure(400, reply_id, kTransportError,
                          fmt::format("Bad Request: Unsupported protocol version: {} (supported versions: {})",
                                      shown(*header_version), supported_list()));
    if (modern && name == "tools/call") {
        const auto tool = p.find("name");
        if (const auto header_name = header(headers, "mcp-name");
            header_name && tool != p.end() && tool->is_string() && *header_name != tool->get_ref<const std::string&>())
            co_return failure(400, reply_id, kHeaderMismatch,
                              "Header mismatch: Mcp-Name does not match the request's name");
    }

    // Built from pointers into the parsed message and the request, so it must not be used after
    // this coroutine has finished.
    const RequestContext context{meta, &headers};
    // The newest revision's markers: every result says it is complete and names the server;
    // listings carry cache hints.
    auto markers = [&](const Result& result) {
        // For an older revision nothing is added, and the empty object makes with_members return
        // its text unchanged.
        Result out = Result::object();
        if (!modern) return out;
        out["resultType"] = "complete";
        // A listing whose result sets ttlMs keeps its own hints; otherwise it gets 0 and
        // "private".
        if (is_listing(name) && !result.contains("ttlMs")) {
            out["ttlMs"] = 0;
            out["cacheScope"] = "private";
        }
        Result server = Result::object();
        server["name"] = handler_.server_info().name;
        server["version"] = handler_.server_info().version;
        out["_meta"] = Result{{std::string(kServerInfoMetaKey), std::move(server)}};
        return out;
    };
    Answer answer = std::unexpected(RpcError{kMethodNotFound, "Method not found", std::nullopt});
    try {
        if (name == "tools/list") {
            // The listing is the same for every request: its text is made once and reused.
            auto listing = co_await handler_.tool_listing(p, context);
            if (!listing) co_return Reply{200, error_body(reply_id, listing.error())};
            // The markers are computed from the listing's JSON form but added to its text form, so
            // the two must describe the same object.
            const ToolListing& l = **listing;
            co_return Reply{200, result_body_text(reply_id, with_members(l.text, markers(l.result)))};
        }
        if (name == "initialize") answer = co_await handler_.initialize(p, context);
        else if (name == "tools/call") answer = co_await handler_.call_tool(p, context);
        else if (name == "server/discover") answer = handler_.discover();
        else if (auto fallback = default_answer(name)) answer = std::move(*fallback);
    } catch (const std::exception& e) {
        platform::log::error(kTarget, "MCP request `{}` failed: {}", name, e.what());
        answer = std::unexpected(RpcError{kInternalError, "Internal error", std::nullopt});
    }
    if (!answer) co_return Reply{200, error_body(reply_id, answer.error())};

    Result& result = *answer;
    Result added = markers(result);
    // items() refers to the object it walks, which is why added is a named variable that outlives
    // the loop.
    for (auto& [key, value] : added.items()) result[key] = std::move(value);
    co_return Reply{200, result_body(reply_id, result)};
}

// Compares only the host name, without port and case: "LocalHost:3000" gives "localhost" and
// "[::1]:3000" gives "::1". An IPv6 address needs its brackets, since a bare "::1" is cut at its
// first colon and leaves an empty name. A missing Host header is refused.
static bool allowed_host(const http::fields& headers) {
    const auto it = headers.find(http::field::host);
    if (it == headers.end()) return false;
    std::string_view host = it->value();
    std::string_view name;
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        name = host.substr(1, close - 1);
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return false;
    } else {
        name = host.substr(0, host.find(':'));
    }
    const std::string n = lower(name);
    return n == "localhost" || n == "127.0.0.1" || n == "::1";
}

boost::asio::awaitable<HttpResponse> McpService::handle(const HttpRequest& request) const {
    HttpResponse res{http::status::ok, request.version()};
    res.keep_alive(request.keep_alive());
    // A page that reached this port under another name (DNS rebinding) is turned away.
    if (!allowed_host(request.base())) {
        res.result(http::status::forbidden);
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = "Forbidden: invalid Host header";
        res.prepare_payload();
        co_return res;
    }
    if (request.method() != http::verb::post) {
        res.result(http::status::method_not_allowed);
        res.set(http::field::allow, "POST");
        res.set(http::field::content_type, "application/json");
        res.body() = error_body(
            nullptr,
            RpcError{kTransportError, "Method Not Allowed: this endpoint takes POST requests only", std::nullopt});
        res.prepare_payload();
        co_return res;
    }
    Reply reply;
    try {
        reply = co_await answer(request);
    } catch (const std::exception& e) {
        platform::log::error(kTarget, "MCP request failed: {}", e.what());
        // An exception that escapes answer becomes a 500 with a null id, since the request's own
        // id is not at hand here. Its text goes to the log only.
        reply = failure(500, nullptr, kInternalError, "Internal error");
    }
    res.result(static_cast<http::status>(reply.status));
    if (reply.status != 202) {
        res.set(http::field::content_type, "application/json");
        res.body() = std::move(reply.body);
    }
    // Must come after the body is set, because it derives Content-Length from it.
    res.prepare_payload();
    co_return res;
}

}  // namespace toolgate
