// The MCP endpoint over HTTP: one JSON-RPC message per POST, JSON answers, no sessions. Requests
// of the 2025 revisions follow the initialize handshake's rules; requests that carry the newest
// revision's "_meta" envelope are served on their own, with that revision's result markers.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "toolgate/server.hpp"

namespace toolgate {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

inline constexpr std::string_view kProtocolVersionMetaKey = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kServerInfoMetaKey = "io.modelcontextprotocol/serverInfo";

class McpService {
public:
    explicit McpService(McpHandler handler) : handler_(std::move(handler)) {}

    // Answers a request for the endpoint's path that has passed the guard. Never throws.
    boost::asio::awaitable<HttpResponse> handle(const HttpRequest& request) const;

    // The JSON-RPC answer to one message body (the HTTP status and the body; an empty body
    // means 202 Accepted). Exposed for tests.
    struct Reply {
        unsigned status = 200;
        std::string body;
    };
    boost::asio::awaitable<Reply> answer(const HttpRequest& request) const;

private:
    McpHandler handler_;
};

}  // namespace toolgate
