/*
 * Decides per client whether its requests may proceed, and remembers the answer until reset. admit
 * derives a key from the client's name or user agent, answers at once for a key it knows, and
 * otherwise either records the client as allowed or parks the request on a shared cell until a
 * decision arrives. respond and the timeout both end in decide_key, which moves the entry from
 * waiting_ to known_ and then wakes the waiters. mutex_ guards the maps and is released before
 * events are emitted and before waiting.
 */
#include "toolgate/clients.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/async/timeout.hpp"

namespace toolgate {

std::uint64_t now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned value.
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

Clients::Clients(std::chrono::milliseconds timeout, bool require_approval)
    : timeout_(timeout), require_approval_(require_approval) {}

std::string Clients::denied(const ConnectedClient& client) {
    const std::string& who = client.name         ? *client.name
                             : client.user_agent ? *client.user_agent
                                                 : std::string("this client");
    return fmt::format("the app denied access to `{}`", who);
}

namespace {

std::optional<ClientInfo> info_from_meta(const nlohmann::json* meta) {
    if (!meta || !meta->is_object()) return std::nullopt;
    const auto it = meta->find(kClientInfoMetaKey);
    if (it == meta->end() || !it->is_object()) return std::nullopt;
    const auto name = it->find("name");
    const auto version = it->find("version");
    if (name == it->end() || !name->is_string() || version == it->end() || !version->is_string()) return std::nullopt;
    return ClientInfo{name->get<std::string>(), version->get<std::string>()};
}

// Drops the whole value, not just the odd character, when it holds anything but printable ASCII
// and tabs; such a client then counts as one without a user agent.
std::optional<std::string> visible_text(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    for (char c : *value) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 || u > 0x7E) && u != '\t') return std::nullopt;
    }
    return std::string(*value);
}

}  // namespace

boost::asio::awaitable<std::expected<void, std::string>> Clients::admit(
    Host& host, const std::optional<ClientInfo>& caller, const nlohmann::json* meta,
    std::optional<std::string_view> user_agent_header) {
    const std::optional<ClientInfo> info = caller ? caller : info_from_meta(meta);
    std::optional<std::string> name, version;
    if (info) {
        name = info->name;
        version = info->version;
    }
    const std::optional<std::string> user_agent = visible_text(user_agent_header);

    std::string key;
    std::shared_ptr<platform::async::WatchSender<std::optional<Decision>>> cell;
    std::optional<platform::async::WatchReceiver<std::optional<Decision>>> observer;
    std::optional<AccessRequest> announce;
    {
        std::unique_lock lock(mutex_);
        // A name outranks the user agent. A request with just a user agent takes the key that a
        // named request with the same agent left in ua_keys_, so both count as one client: after
        // name x with agent y/1, a bare y/1 resolves to name:x.
        if (name) key = "name:" + *name;
        else if (!user_agent) key = "unknown";
        else if (auto mapped = ua_keys_.find(*user_agent); mapped != ua_keys_.end()) key = mapped->second;
        else key = "ua:" + *user_agent;
        // try_emplace keeps the first mapping, so a second name with the same user agent does not
        // redirect it.
        if (name && user_agent) ua_keys_.try_emplace(*user_agent, key);

        if (auto it = known_.find(key); it != known_.end()) {
            it->second.client.last_seen = now_ms();
            if (it->second.decision == Decision::Allowed) co_return std::expected<void, std::string>{};
            co_return std::unexpected(denied(it->second.client));
        }
        const std::uint64_t now = now_ms();
        ConnectedClient record{key, name, version, user_agent, now, now};
        if (!require_approval_) {
            known_.insert_or_assign(key, Known{record, Decision::Allowed});
            lock.unlock();
            host.emit(kClientConnected, platform::json::to_text(record));
            co_return std::expected<void, std::string>{};
        }
        // Requests whose key is already waiting join its cell, so one decision answers them
        // together and the host is asked once.
        if (auto open = waiting_.find(key); open != waiting_.end()) {
            cell = open->second.cell;
        } else {
            cell = std::make_shared<platform::async::WatchSender<std::optional<Decision>>>(std::nullopt);
            const std::uint64_t id = ++last_id_;
            waiting_.insert_or_assign(key, Pending{record, id, cell});
            announce = AccessRequest{id, record};
        }
        // The receiver is created before the lock is released, and so before decide_key can take
        // the entry out and send.
        observer.emplace(cell->subscribe());
    }
    if (announce) host.emit(kAccessRequested, platform::json::to_text(*announce));

    // A timeout of 100 years or more means no limit, since adding it to the clock could overflow.
    // On a nanosecond clock 100 years is about 3.2e18, and a signed 64-bit count ends near 9.2e18.
    const bool limited = timeout_ < std::chrono::hours(24 * 365 * 100);
    const auto deadline = std::chrono::steady_clock::now() + (limited ? timeout_ : std::chrono::milliseconds(0));
    bool timed_out = false;
    while (!observer->borrow()) {
        if (limited) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                timed_out = true;
                break;
            }
            auto changed = co_await platform::async::timeout(left, observer->changed());
            if (!changed) {
                timed_out = true;
                break;
            }
            if (!*changed) break;  // the sender is gone: treat as cancelled below
        } else {
            if (!co_await observer->changed()) break;
        }
    }
    // The timeout is recorded as a denial, so later requests are refused without asking again. If
    // an answer came in just before, decide_key finds no waiting entry and returns, and the lookup
    // below reads that answer.
    if (timed_out) decide_key(host, key, false);

    std::lock_guard lock(mutex_);
    const auto it = known_.find(key);
    // reset wakes the waiters but also empties known_; the missing entry is how they learn that
    // they were cancelled and not refused.
    if (it == known_.end()) co_return std::unexpected(std::string("the request was cancelled"));
    if (it->second.decision == Decision::Allowed) co_return std::expected<void, std::string>{};
    co_return std::unexpected(denied(it->second.client));
}

bool Clients::respond(Host& host, std::uint64_t id, bool allow) {
    std::string key;
    {
        std::lock_guard lock(mutex_);
        const auto it =
            std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& e) { return e.second.id == id; });
        if (it == waiting_.end()) return false;
        key = it->first;
    }
    decide_key(host, key, allow);
    return true;
}

// Erasing the entry under the lock makes the first decision count; a later call for it finds
// nothing. The result goes into known_ before send, because woken waiters read it from there.
void Clients::decide_key(Host& host, const std::string& key, bool allow) {
    Pending request;
    {
        std::lock_guard lock(mutex_);
        const auto it = waiting_.find(key);
        if (it == waiting_.end()) return;
        request = std::move(it->second);
        waiting_.erase(it);
        known_.insert_or_assign(key, Known{request.client, allow ? Decision::Allowed : Decision::Denied});
    }
    request.cell->send(allow ? Decision::Allowed : Decision::Denied);
    if (allow) host.emit(kClientConnected, platform::json::to_text(request.client));
}

std::vector<AccessRequest> Clients::pending() const {
    std::vector<AccessRequest> out;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, p] : waiting_) out.push_back(AccessRequest{p.id, p.client});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return out;
}

std::vector<ConnectedClient> Clients::connected() const {
    std::vector<ConnectedClient> out;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, k] : known_)
            if (k.decision == Decision::Allowed) out.push_back(k.client);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first_seen < b.first_seen; });
    return out;
}

void Clients::reset() {
    std::lock_guard lock(mutex_);
    for (auto& [key, p] : waiting_) p.cell->send(Decision::Denied);
    waiting_.clear();
    known_.clear();
    ua_keys_.clear();
}

}  // namespace toolgate
