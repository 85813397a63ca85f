// The notification card against a window and page of our own: what reaches the page, in which
// order, what the caller gets back, and that the window passes from card to card.
#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "notifications/presenter.hpp"
#include "platform/async/runtime.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace nt = zeduv_lib::notifications;
using zeduv_test::LogCapture;
using namespace std::chrono_literals;

// The window and its page. `answer` is what the page sends when the card is announced (nothing
// when empty); it is sent from inside the announcement, as early as a page could answer.
class FakeCard : public nt::CardSurface {
public:
    bool window_exists = true;
    std::optional<nlohmann::json> answer;
    // Whether the page takes the question (false: it never started).
    bool page_takes = true;

    asio::awaitable<bool> show() override {
        record("show");
        co_return window_exists;
    }
    void hide() override { record("hide"); }
    ListenerId listen(std::string event, std::function<void(const nlohmann::json&)> handler) override {
        std::lock_guard lock(mutex_);
        const auto id = ++next_;
        listeners_[id] = {std::move(event), std::move(handler)};
        return id;
    }
    void unlisten(ListenerId id) override {
        std::lock_guard lock(mutex_);
        listeners_.erase(id);
    }
    void emit(std::string event, nlohmann::json payload, std::function<void(bool)> delivered) override {
        record(event + " " + payload.dump());
        if (page_takes && answer) send("breathing-prompt-action", *answer);
        delivered(page_takes);
    }

    // Delivers a page's event to the listeners, as the shell does.
    void send(const std::string& event, const nlohmann::json& payload) {
        std::vector<std::function<void(const nlohmann::json&)>> handlers;
        {
            std::lock_guard lock(mutex_);
            for (auto& [id, l] : listeners_)
                if (l.first == event) handlers.push_back(l.second);
        }
        for (auto& h : handlers) h(payload);
    }
    std::size_t listeners() const {
        std::lock_guard lock(mutex_);
        return listeners_.size();
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Waits until `n` calls were made (the hide comes after the presenter completed).
    void wait_for_calls(std::size_t n) {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return calls_.size() >= n; })) << calls_.size();
    }

private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::map<ListenerId, std::pair<std::string, std::function<void(const nlohmann::json&)>>> listeners_;
    ListenerId next_ = 0;
};

constexpr nt::Timings kQuick{.settle = 1ms, .hide_after = 30ms};
const std::string kAnnounced = R"(notification {"duration":1,"notification_type":"BreathingPrompt"})";

nt::CardOutcome<nt::BreathingPromptAction> present_once(platform::async::Runtime& rt, std::shared_ptr<FakeCard> card,
                                                        std::uint32_t duration = 1) {
    return rt.block_on(nt::present<nt::BreathingPromptAction>(card, {nt::NotificationType::BreathingPrompt, duration}, kQuick));
}

TEST(NotificationCard, AnswersReachTheCallerAndTheLog) {
    namespace pa = nt;
    const struct {
        nlohmann::json page_sends;
        std::optional<nt::BreathingPromptAction> outcome;
        std::string logged;
    } cases[] = {
        {R"({"Skip":null})"_json, pa::Skip{}, "Some(Skip)"},
        {R"("StartNow")"_json, pa::StartNow{}, "Some(StartNow)"},
        {R"({"Snooze":0})"_json, pa::Snooze{0}, "Some(Snooze(0))"},
        {R"({"Snooze":60})"_json, pa::Snooze{60}, "Some(Snooze(60))"},
        // Not an answer: the card waits out its duration.
        {R"({"Snooze":-1})"_json, std::nullopt, "None"},
    };
    platform::async::Runtime rt;
    for (const auto& c : cases) {
        LogCapture log;
        auto card = std::make_shared<FakeCard>();
        card->answer = c.page_sends;
        EXPECT_EQ(present_once(rt, card), nt::CardOutcome<nt::BreathingPromptAction>(c.outcome)) << c.page_sends;
        EXPECT_EQ(card->listeners(), 0u) << "the answer listener is removed";
        card->wait_for_calls(3);
        EXPECT_EQ(card->calls(), (std::vector<std::string>{"show", kAnnounced, "hide"}));
        auto lines = log.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "INFO zeduv_lib::notifications BreathingPrompt notification action=" + c.logged),
                  lines.end())
            << c.page_sends;
    }
}

TEST(NotificationCard, UpdateCardHearsItsOwnEvent) {
    platform::async::Runtime rt;
    auto card = std::make_shared<FakeCard>();
    // An answer of the other kind of card is not this card's answer.
    card->answer = R"("Download")"_json;
    auto outcome = rt.block_on([](std::shared_ptr<FakeCard> card) -> asio::awaitable<nt::CardOutcome<nt::UpdateNotificationAction>> {
        using namespace boost::asio::experimental::awaitable_operators;
        auto present = nt::present<nt::UpdateNotificationAction>(card, {nt::NotificationType::UpdateReady, 5}, kQuick);
        auto page = [](std::shared_ptr<FakeCard> card) -> asio::awaitable<void> {
            asio::steady_timer t(co_await asio::this_coro::executor, 50ms);
            co_await t.async_wait(asio::use_awaitable);
            card->send("update-notification-action", "RestartNow");
        };
        co_return co_await (std::move(present) && page(card));
    }(card));
    EXPECT_EQ(outcome, nt::CardOutcome<nt::UpdateNotificationAction>(nt::RestartNow{}));
    EXPECT_EQ(card->listeners(), 0u);
}

TEST(NotificationCard, MissingWindowSkipsAtOnceAndFreesTheWindow) {
    platform::async::Runtime rt;
    LogCapture log;
    auto card = std::make_shared<FakeCard>();
    card->window_exists = false;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(rt.block_on(nt::present<nt::BreathingPromptAction>(card, {nt::NotificationType::BreathingPrompt, 30})),
              nt::CardOutcome<nt::BreathingPromptAction>(std::nullopt));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "no wait for the page or the time-out";
    EXPECT_EQ(card->calls(), std::vector<std::string>{"show"}) << "nothing announced, nothing hidden";
    EXPECT_EQ(card->listeners(), 0u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN zeduv_lib::notifications notification window missing, skipping "
                                                    "Notification { notification_type: BreathingPrompt, duration: 30 }"});
    EXPECT_TRUE(nt::window_lock().try_lock().owns_lock()) << "the lock is free again";
}

TEST(NotificationCard, ACardWhosePageNeverTakesItEndsUnseenAndFreesTheWindow) {
    platform::async::Runtime rt;
    LogCapture log;
    auto card = std::make_shared<FakeCard>();
    card->page_takes = false;
    card->answer = R"("StartNow")"_json;  // never sent: the page is not there
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(present_once(rt, card, 30).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "no wait for the card's time-out";
    card->wait_for_calls(3);
    EXPECT_EQ(card->calls(), (std::vector<std::string>{"show", R"(notification {"duration":30,"notification_type":"BreathingPrompt"})",
                                                      "hide"}));
    EXPECT_EQ(card->listeners(), 0u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR zeduv_lib::notifications BreathingPrompt card not shown: "
                                                    "the page of window notification did not start"});
    bool free = false;
    for (int i = 0; i < 200 && !(free = nt::window_lock().try_lock().owns_lock()); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(free) << "the window is handed to the next card";
}

TEST(NotificationCard, SecondCardWaitsUntilTheFirstWindowWasHidden) {
    platform::async::Runtime rt;
    auto card = std::make_shared<FakeCard>();
    // Nobody answers: each card times out after one second.
    auto both = rt.block_on([](std::shared_ptr<FakeCard> card) -> asio::awaitable<int> {
        using namespace boost::asio::experimental::awaitable_operators;
        auto first = nt::present<nt::BreathingPromptAction>(card, {nt::NotificationType::BreathingPrompt, 1}, kQuick);
        auto second = nt::present<nt::UpdateNotificationAction>(card, {nt::NotificationType::UpdateReady, 1}, kQuick);
        auto [a, b] = co_await (std::move(first) && std::move(second));
        co_return (*a ? 1 : 0) + (*b ? 1 : 0);
    }(card));
    EXPECT_EQ(both, 0);
    card->wait_for_calls(6);
    EXPECT_EQ(card->calls(), (std::vector<std::string>{
                                 "show", kAnnounced, "hide", "show",
                                 R"(notification {"duration":1,"notification_type":"UpdateReady"})", "hide"}));
}

}  // namespace
