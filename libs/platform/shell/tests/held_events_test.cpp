// Events held for a page that does not listen yet: what it gets when it listens, in which order,
// and what is reported to a sender waiting to hear whether its event arrived.
#include "held_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::shell::detail::HeldEvents;
using namespace std::chrono_literals;

namespace {

// The names and data of what `take` hands out, as "name:data".
std::vector<std::string> texts(const std::vector<HeldEvents::Event>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.name + ":" + e.data);
    return out;
}

}  // namespace

TEST(HeldEvents, APageListeningGetsItsEventsInOrderAndOnlyItsOwn) {
    HeldEvents held(20s);
    const auto t0 = HeldEvents::Clock::now();
    held.hold("reminder-triggered", "1", nullptr, t0);
    held.hold("settings-changed", "a", nullptr, t0 + 1s);
    held.hold("reminder-triggered", "2", nullptr, t0 + 2s);

    EXPECT_EQ(texts(held.take("reminder-triggered", t0 + 3s)),
              (std::vector<std::string>{"reminder-triggered:1", "reminder-triggered:2"}));
    EXPECT_TRUE(held.take("reminder-triggered", t0 + 3s).empty()) << "handed out once";
    EXPECT_EQ(texts(held.take("settings-changed", t0 + 3s)), std::vector<std::string>{"settings-changed:a"});
    EXPECT_TRUE(held.empty());
}

TEST(HeldEvents, WhatAPageTakesAtOnceComesInTheOrderSentAcrossNames) {
    // A page that started late: the reminder it was shown was closed again, and a newer one came.
    HeldEvents held(20s);
    const auto t0 = HeldEvents::Clock::now();
    held.hold("reminder-closed", "1", nullptr, t0);
    held.hold("update-status", "u", nullptr, t0 + 1s);
    held.hold("reminder-triggered", "2", nullptr, t0 + 2s);
    const auto listened = [](std::string_view name) { return name.starts_with("reminder-"); };
    EXPECT_EQ(texts(held.take_if(listened, t0 + 3s)),
              (std::vector<std::string>{"reminder-closed:1", "reminder-triggered:2"}));
    EXPECT_EQ(texts(held.take("update-status", t0 + 3s)), std::vector<std::string>{"update-status:u"})
        << "what nobody listens to yet stays";
}

TEST(HeldEvents, TheLimitCountsFromWhenThePageCouldStart) {
    std::vector<std::string> reports;
    HeldEvents held(20s, 60s);
    held.page_not_loaded();
    const auto t0 = HeldEvents::Clock::now();
    held.hold(
        "reminder-triggered", "1", [&](bool delivered) { reports.push_back(delivered ? "delivered" : "dropped"); }, t0);
    // The web process takes 24 s to come up: nothing is given up meanwhile.
    held.expire(t0 + 24s);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(held.next_reported_expiry(), t0 + 60s);
    held.page_loading(t0 + 24s);
    EXPECT_EQ(held.next_reported_expiry(), t0 + 44s) << "20 s from the page's load";
    held.expire(t0 + 43s);
    EXPECT_TRUE(reports.empty());
    held.expire(t0 + 44s);
    EXPECT_EQ(reports, std::vector<std::string>{"dropped"});

    // A web process that never comes: given up on after the start limit.
    held.page_not_loaded();
    held.hold(
        "notification", "", [&](bool delivered) { reports.push_back(delivered ? "delivered" : "dropped"); }, t0 + 50s);
    held.expire(t0 + 110s);
    EXPECT_EQ(reports, (std::vector<std::string>{"dropped", "dropped"}));
}

TEST(HeldEvents, WhatWaitedPastTheLimitOrOverflowsIsDroppedAndReported) {
    std::vector<std::string> reports;
    const auto reporter = [&](std::string name) {
        return [&reports, name](bool delivered) { reports.push_back(name + (delivered ? " delivered" : " dropped")); };
    };
    HeldEvents held(20s);
    const auto t0 = HeldEvents::Clock::now();
    held.hold("notification", "", reporter("first"), t0);
    held.hold("notification", "", reporter("second"), t0 + 10s);
    EXPECT_EQ(held.next_reported_expiry(), t0 + 20s);

    // The first has waited its 20 s when the page comes; the second still goes to it.
    const auto taken = held.take("notification", t0 + 20s);
    EXPECT_EQ(reports, std::vector<std::string>{"first dropped"});
    ASSERT_EQ(taken.size(), 1u);
    taken[0].report(true);
    EXPECT_EQ(reports, (std::vector<std::string>{"first dropped", "second delivered"}));
    EXPECT_EQ(held.next_reported_expiry(), std::nullopt) << "nobody waits: no timer needed";

    // Never more than kMaxHeld: the oldest goes first, reported.
    reports.clear();
    held.hold("reminder-triggered", "", reporter("oldest"), t0 + 21s);
    for (std::size_t i = 1; i < HeldEvents::kMaxHeld; ++i) held.hold("update-status", "", nullptr, t0 + 21s);
    EXPECT_TRUE(reports.empty());
    held.hold("update-status", "", nullptr, t0 + 21s);
    EXPECT_EQ(reports, std::vector<std::string>{"oldest dropped"});
    EXPECT_EQ(held.size(), HeldEvents::kMaxHeld);

    // A page that goes reports what still waited for it.
    held.hold("notification", "", reporter("last"), t0 + 22s);
    held.clear();
    EXPECT_EQ(reports, (std::vector<std::string>{"oldest dropped", "last dropped"}));
    EXPECT_TRUE(held.empty());
}
