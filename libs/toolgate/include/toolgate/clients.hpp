// The clients that have talked to the server since it last started: who they are, whether they
// may use it, and the access requests waiting for the user's decision.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "platform/async/watch.hpp"
#include "platform/json/json.hpp"
#include "toolgate/host.hpp"

namespace toolgate {

struct ConnectedClient {
    std::string key;
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> user_agent;
    std::uint64_t first_seen = 0;
    std::uint64_t last_seen = 0;
    friend bool operator==(const ConnectedClient&, const ConnectedClient&) = default;
};

struct AccessRequest {
    std::uint64_t id = 0;
    ConnectedClient client;
};

// The MCP implementation information a client sent ("clientInfo").
struct ClientInfo {
    std::string name;
    std::string version;
};

enum class Decision { Allowed, Denied };

inline constexpr std::string_view kClientConnected = "mcp://client-connected";
inline constexpr std::string_view kAccessRequested = "mcp://access-requested";
inline constexpr std::string_view kClientInfoMetaKey = "io.modelcontextprotocol/clientInfo";

// Unix time in milliseconds; 0 for a clock before the epoch.
std::uint64_t now_ms();

class Clients {
public:
    Clients(std::chrono::milliseconds timeout, bool require_approval);

    // Admits the client of one request, or answers the refusal text (sent with code -32001).
    // `caller`: the initialize request's clientInfo; else the clientInfo under `meta` (the
    // request's "_meta" object, may be null) counts. `user_agent`: the first User-Agent header.
    // With approval on, a new client waits for the user's decision or the timeout.
    boost::asio::awaitable<std::expected<void, std::string>> admit(Host& host, const std::optional<ClientInfo>& caller,
                                                                   const nlohmann::json* meta,
                                                                   std::optional<std::string_view> user_agent);

    // Answers the open access request `id`; false when there is none.
    bool respond(Host& host, std::uint64_t id, bool allow);
    // Answers the open access request of `key`, if any.
    void decide_key(Host& host, const std::string& key, bool allow);

    std::vector<AccessRequest> pending() const;      // by id, smallest first
    std::vector<ConnectedClient> connected() const;  // allowed ones, by first_seen
    // Forgets every client and refuses every open request; ids are never reused.
    void reset();

    static std::string denied(const ConnectedClient& client);

private:
    struct Pending {
        ConnectedClient client;
        std::uint64_t id = 0;
        std::shared_ptr<platform::async::WatchSender<std::optional<Decision>>> cell;
    };
    struct Known {
        ConnectedClient client;
        Decision decision;
    };

    std::chrono::milliseconds timeout_;
    bool require_approval_;
    mutable std::mutex mutex_;
    std::map<std::string, Known> known_;
    std::map<std::string, std::string> ua_keys_;
    std::map<std::string, Pending> waiting_;
    std::uint64_t last_id_ = 0;
};

}  // namespace toolgate

template <>
inline const auto platform::json::description<toolgate::ConnectedClient> =
    platform::json::record<toolgate::ConnectedClient>(
        "ConnectedClient", "toolgate::clients", platform::json::field("key", &toolgate::ConnectedClient::key),
        platform::json::field("name", &toolgate::ConnectedClient::name),
        platform::json::field("version", &toolgate::ConnectedClient::version),
        platform::json::field("userAgent", &toolgate::ConnectedClient::user_agent),
        platform::json::field("firstSeen", &toolgate::ConnectedClient::first_seen),
        platform::json::field("lastSeen", &toolgate::ConnectedClient::last_seen));

template <>
inline const auto platform::json::description<toolgate::AccessRequest> =
    platform::json::record<toolgate::AccessRequest>("AccessRequest", "toolgate::clients",
                                                    platform::json::field("id", &toolgate::AccessRequest::id),
                                                    platform::json::field("client", &toolgate::AccessRequest::client));
