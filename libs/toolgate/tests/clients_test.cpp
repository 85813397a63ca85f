/*
 * Checks how `Clients` tells clients apart, records them and lets them in, with and without asking
 * for approval first. Admission is a coroutine, so the helpers start it on the `TestHost` executor
 * and give the test thread a future: one leaves it pending while the test answers or resets, the
 * other blocks for the result. Outcomes are read from two sides, the lists kept by `Clients` and
 * the events collected by the host. Event counts and request ids build up within a test, so the
 * order of admissions matters.
 */
#include <gtest/gtest.h>

#include <map>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "support.hpp"
#include "toolgate/clients.hpp"

using namespace std::chrono_literals;
using toolgate::ClientInfo;
using toolgate::Clients;
using toolgate_test::TestHost;

namespace {

using Admitted = std::expected<void, std::string>;

// `info`, `user_agent` and `meta` are captured by value because the coroutine outlives this call;
// `host` and `clients` are captured by reference and must stay alive until the future is ready.
std::future<Admitted> admit(TestHost& host, Clients& clients, std::optional<ClientInfo> info,
                            std::optional<std::string> user_agent, nlohmann::json meta = nullptr) {
    return boost::asio::co_spawn(
        host.executor(),
        [&host, &clients, info, user_agent, meta]() -> boost::asio::awaitable<Admitted> {
            std::optional<std::string_view> ua;
            // The view points into the lambda's own copy, which `co_spawn` keeps until the
            // coroutine has ended.
            if (user_agent) ua = *user_agent;
            // A null `meta`, the default, is passed on as a null pointer: the request carries no
            // metadata.
            co_return co_await clients.admit(host, info, meta.is_null() ? nullptr : &meta, ua);
        },
        boost::asio::use_future);
}

// Blocks until the admission is decided. With approval on, this suits only a client already
// decided or a case meant to run out of time, since the blocked test cannot answer the request.
Admitted admit_now(TestHost& host, Clients& clients, std::optional<ClientInfo> info, std::optional<std::string> ua,
                   nlohmann::json meta = nullptr) {
    return admit(host, clients, std::move(info), std::move(ua), std::move(meta)).get();
}

std::vector<std::string> keys(const std::vector<toolgate::ConnectedClient>& clients) {
    std::vector<std::string> out;
    for (const auto& c : clients) out.push_back(c.key);
    return out;
}

// Polls up to 500 times, 10 ms apart, so for about 5 seconds, then looks one last time.
template <class Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 500; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return pred();
}

}  // namespace

TEST(ClientKeys, NamesUserAgentsAndUnknown) {
    TestHost host;
    // `false` lets clients in without approval, so the 120 s limit plays no part here.
    Clients clients(120s, false);
    ASSERT_TRUE(admit_now(host, clients, ClientInfo{"A", "1.0"}, "agent/1"));
    ASSERT_TRUE(admit_now(host, clients, std::nullopt, "agent/1"));  // finds A through its user agent
    ASSERT_TRUE(admit_now(host, clients, ClientInfo{"B", "2.0"}, "agent/1"));
    ASSERT_TRUE(admit_now(host, clients, std::nullopt, "agent/1"));  // still A: the first name wins
    ASSERT_TRUE(admit_now(host, clients, std::nullopt, std::nullopt));
    ASSERT_TRUE(admit_now(host, clients, std::nullopt, "curl/8\x80"));  // not visible text: no user agent
    ASSERT_TRUE(admit_now(host, clients, std::nullopt, "other/3"));
    ASSERT_TRUE(admit_now(host, clients, std::nullopt, std::nullopt,
                          {{"io.modelcontextprotocol/clientInfo", {{"name", "C"}, {"version", "3"}}}}));

    // Records made in the same millisecond may list in any order: compare by key.
    auto listed = keys(clients.connected());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"name:A", "name:B", "name:C", "ua:other/3", "unknown"}));
    std::map<std::string, toolgate::ConnectedClient> by_key;
    for (const auto& c : clients.connected()) by_key[c.key] = c;
    EXPECT_EQ(by_key["name:A"].version, "1.0");
    EXPECT_EQ(by_key["name:A"].user_agent, "agent/1");
    EXPECT_EQ(by_key["unknown"].user_agent, std::nullopt);
    EXPECT_EQ(by_key["name:C"].version, "3");

    // One event per key, each the record's JSON with its members in order.
    const auto events = host.events();
    // Eight admissions make five records: A, B, unknown, `ua:other/3` and C, in that order.
    // Repeats raise no event, which is why `unknown` is found at index 2.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].first, "mcp://client-connected");
    EXPECT_TRUE(events[0].second.starts_with(
        R"({"key":"name:A","name":"A","version":"1.0","userAgent":"agent/1","firstSeen":)"))
        << events[0].second;
    EXPECT_TRUE(events[2].second.starts_with(R"({"key":"unknown","name":null,"version":null,"userAgent":null,)"));
    EXPECT_TRUE(clients.pending().empty());
}

TEST(ClientKeys, LastSeenMovesFirstSeenStaysAndResetForgets) {
    TestHost host;
    Clients clients(120s, false);
    ASSERT_TRUE(admit_now(host, clients, ClientInfo{"A", "1"}, std::nullopt));
    const auto first = clients.connected().at(0);
    // Lets the clock move on: two admissions within one millisecond could carry equal times and
    // fail the strict comparison below.
    std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(admit_now(host, clients, ClientInfo{"A", "1"}, std::nullopt));
    const auto second = clients.connected().at(0);
    EXPECT_EQ(second.first_seen, first.first_seen);
    EXPECT_GT(second.last_seen, first.last_seen);
    EXPECT_EQ(host.events().size(), 1u);
    clients.reset();
    EXPECT_TRUE(clients.connected().empty());
    ASSERT_TRUE(admit_now(host, clients, ClientInfo{"A", "1"}, std::nullopt));
    EXPECT_EQ(host.events().size(), 2u) << "after a reset the client counts as new";
}

TEST(Approval, OneRequestForConcurrentCallsAllowedOnce) {
    TestHost host;
    Clients clients(120s, true);
    auto first = admit(host, clients, ClientInfo{"A", "1"}, std::nullopt);
    auto second = admit(host, clients, ClientInfo{"A", "1"}, std::nullopt);
    // One caller may be waiting before the other has run. The late one joins the open request or
    // finds the decision made; either way no second request is raised.
    ASSERT_TRUE(eventually([&] { return host.events().size() == 1 && clients.pending().size() == 1; }));
    EXPECT_EQ(first.wait_for(0ms), std::future_status::timeout);
    const auto pending = clients.pending();
    EXPECT_EQ(pending[0].id, 1u);
    EXPECT_EQ(host.events()[0].first, "mcp://access-requested");
    EXPECT_TRUE(host.events()[0].second.starts_with(R"({"id":1,"client":{"key":"name:A",)")) << host.events()[0].second;

    // An id that is not pending yields false and leaves request 1 open.
    EXPECT_FALSE(clients.respond(host, 99, true));
    EXPECT_TRUE(clients.respond(host, 1, true));
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(clients.pending().empty());
    const auto events = host.events();
    // Two callers were let in, yet only one connection event follows the request event.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].first, "mcp://client-connected");
    EXPECT_TRUE(admit_now(host, clients, ClientInfo{"A", "1"}, std::nullopt)) << "decided clients pass at once";
    EXPECT_EQ(host.events().size(), 2u);
}

TEST(Approval, DenialTimeoutAndResetRefuse) {
    TestHost host;
    // Short enough to run out for real below, long enough for the test to answer A's request
    // first.
    Clients clients(200ms, true);
    // Denied by the user: refused now and on every later request, without a new request.
    auto denied = admit(host, clients, ClientInfo{"A", "1"}, std::nullopt);
    ASSERT_TRUE(eventually([&] { return clients.pending().size() == 1; }));
    EXPECT_TRUE(clients.respond(host, clients.pending()[0].id, false));
    EXPECT_EQ(denied.get().error(), "the app denied access to `A`");
    EXPECT_EQ(admit_now(host, clients, ClientInfo{"A", "1"}, std::nullopt).error(), "the app denied access to `A`");
    EXPECT_TRUE(clients.connected().empty()) << "denied clients are not listed";

    // No answer in time: recorded as denied, named by its user agent.
    EXPECT_EQ(admit_now(host, clients, std::nullopt, "agent/2").error(), "the app denied access to `agent/2`");
    EXPECT_EQ(admit_now(host, clients, std::nullopt, "agent/2").error(), "the app denied access to `agent/2`");
    // With neither a name nor a user agent, the message falls back to `this client`.
    EXPECT_EQ(admit_now(host, clients, std::nullopt, std::nullopt).error(), "the app denied access to `this client`");

    // A reset (stop, rotation) cancels the waiting request; ids go on where they were.
    Clients slow(120s, true);
    auto waiting = admit(host, slow, ClientInfo{"B", "1"}, std::nullopt);
    ASSERT_TRUE(eventually([&] { return slow.pending().size() == 1; }));
    slow.reset();
    EXPECT_EQ(waiting.get().error(), "the request was cancelled");
    // Cancelling is not a denial: B's next attempt opens a new request instead of being refused.
    auto next = admit(host, slow, ClientInfo{"B", "1"}, std::nullopt);
    ASSERT_TRUE(eventually([&] { return slow.pending().size() == 1; }));
    EXPECT_EQ(slow.pending()[0].id, 2u);
    // Ends the second wait, which would otherwise keep `next.get()` blocked for up to 120 s.
    slow.reset();
    EXPECT_FALSE(next.get());
}
