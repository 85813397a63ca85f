// The notification card against a window and page of our own: what reaches the page, in which
// order, what the caller gets back, and that the window passes from card to card.
#include <gtest/gtest.h>

#include "notifications/presenter.hpp"
#include "platform/async/runtime.hpp"
#include "zeduv_test/log_capture.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace nt = zeduv_lib::notifications;
using zeduv_test::LogCapture;
using namespace std::chrono_literals;

// The window and its page. `answer` is what the page sends when the card numbered `card` is
// announced (nothing when it gives nothing); it is sent from inside the announcement, as early as
// a page could answer.
class FakeCard : public nt::CardSurface {
public:
    bool window_exists = true;
    std::function<std::optional<nlohmann::json>(std::uint32_t card)> answer;
    // Whether the page takes the question (false: it never started).
    bool page_takes = true;
    // Whether the page ends (its web process goes) right after it took the question.
    bool page_ends = false;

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
    // Records the text as the pages get it, with the card's number written as "#".
    void emit(std::string event, nlohmann::json payload, std::string page_text,
              std::function<void(bool)> delivered) override {
        const auto card = payload.at("id").get<std::uint32_t>();
        EXPECT_EQ(nlohmann::json::parse(page_text), payload);
        const std::string number = "\"id\":" + std::to_string(card);
        if (auto at = page_text.find(number); at != std::string::npos) page_text.replace(at, number.size(), "\"id\":#");
        record(event + " " + page_text);
        if (page_takes && answer) {
            if (auto sent = answer(card)) send("breathing-prompt-action", *sent);
        }
        delivered(page_takes);
        if (page_ends) {
            std::vector<std::function<void()>> watching;
            {
                std::lock_guard lock(mutex_);
                for (auto& [id, w] : page_end_watchers_) watching.push_back(w);
            }
            for (auto& w : watching) w();
        }
    }
    ListenerId watch_page_end(std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        const auto id = ++next_;
        page_end_watchers_[id] = std::move(handler);
        return id;
    }
    void unwatch_page_end(ListenerId id) override {
        std::lock_guard lock(mutex_);
        page_end_watchers_.erase(id);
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
    // The answer's listeners and those of the page's end.
    std::size_t listeners() const {
        std::lock_guard lock(mutex_);
        return listeners_.size() + page_end_watchers_.size();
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
    std::map<ListenerId, std::function<void()>> page_end_watchers_;
    ListenerId next_ = 0;
};

constexpr nt::Timings kQuick{.settle = 1ms, .hide_after = 30ms};
// The request's members in their declared order, the card's number last.
const std::string kAnnounced = R"(notification {"notification_type":"BreathingPrompt","duration":1,"id":#})";

// The page's answer for card `card`: with the card's number, or the action alone.
nlohmann::json numbered(std::uint32_t card, nlohmann::json action) {
    return {{"id", card}, {"action", std::move(action)}};
}

nt::CardOutcome<nt::BreathingPromptAction> present_once(platform::async::Runtime& rt, std::shared_ptr<FakeCard> card,
                                                        std::uint32_t duration = 1) {
    return rt.block_on(
        nt::present<nt::BreathingPromptAction>(card, {nt::NotificationType::BreathingPrompt, duration}, kQuick));
}

TEST(NotificationCard, AnswersReachTheCallerAndTheLog) {
    namespace pa = nt;
    using Page = std::function<std::optional<nlohmann::json>(std::uint32_t)>;
    const struct {
        const char* name;
        Page page;
        std::optional<nt::BreathingPromptAction> outcome;
        std::string logged;
    } cases[] = {
        {"numbered skip", [](std::uint32_t c) { return numbered(c, R"({"Skip":null})"_json); }, pa::Skip{},
         "Some(Skip)"},
        {"numbered start", [](std::uint32_t c) { return numbered(c, "StartNow"); }, pa::StartNow{}, "Some(StartNow)"},
        {"numbered snooze 0", [](std::uint32_t c) { return numbered(c, R"({"Snooze":0})"_json); }, pa::Snooze{0},
         "Some(Snooze(0))"},
        {"the action alone", [](std::uint32_t) { return R"({"Snooze":60})"_json; }, pa::Snooze{60}, "Some(Snooze(60))"},
        // Another card's answer, or no answer at all: the card waits out its duration.
        {"an earlier card's answer", [](std::uint32_t c) { return numbered(c - 1, "StartNow"); }, std::nullopt, "None"},
        {"a later card's answer", [](std::uint32_t c) { return numbered(c + 1, "Skip"); }, std::nullopt, "None"},
        {"not an answer", [](std::uint32_t) { return R"({"Snooze":-1})"_json; }, std::nullopt, "None"},
        {"a numbered non-answer", [](std::uint32_t c) { return numbered(c, R"({"Snooze":-1})"_json); }, std::nullopt,
         "None"},
    };
    platform::async::Runtime rt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto card = std::make_shared<FakeCard>();
        card->answer = c.page;
        EXPECT_EQ(present_once(rt, card), nt::CardOutcome<nt::BreathingPromptAction>(c.outcome));
        EXPECT_EQ(card->listeners(), 0u) << "the answer listener is removed";
        card->wait_for_calls(3);
        EXPECT_EQ(card->calls(), (std::vector<std::string>{"show", kAnnounced, "hide"}));
        auto lines = log.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "INFO zeduv_lib::notifications BreathingPrompt notification action=" + c.logged),
                  lines.end());
    }
}

TEST(NotificationCard, EveryCardHasANumberOfItsOwn) {
    platform::async::Runtime rt;
    std::vector<std::uint32_t> cards;
    auto card = std::make_shared<FakeCard>();
    card->answer = [&](std::uint32_t c) {
        cards.push_back(c);
        return numbered(c, "Skip");
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(present_once(rt, card), nt::BreathingPromptAction(nt::Skip{}));
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_NE(cards[0], cards[1]);
    EXPECT_NE(cards[1], cards[2]);
}

TEST(NotificationCard, UpdateCardHearsItsOwnEvent) {
    platform::async::Runtime rt;
    auto card = std::make_shared<FakeCard>();
    // An answer of the other kind of card is not this card's answer.
    card->answer = [](std::uint32_t c) { return numbered(c, "Download"); };
    auto outcome = rt.block_on([](std::shared_ptr<FakeCard> card)
                                   -> asio::awaitable<nt::CardOutcome<nt::UpdateNotificationAction>> {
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
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"WARN zeduv_lib::notifications notification window missing, skipping "
                                       "Notification { notification_type: BreathingPrompt, duration: 30 }"});
    EXPECT_TRUE(nt::window_lock().try_lock().owns_lock()) << "the lock is free again";
}

// A page that never takes the question, or one that ends once it has: the card is lost at once
// (no wait for its time-out, no answer), hidden, and the window handed on.
TEST(NotificationCard, ALostCardEndsAtOnceAndFreesTheWindow) {
    const struct {
        const char* name;
        bool takes, ends;
        nt::CardLost::Why why;
        std::string logged;
    } cases[] = {
        {"never taken", false, false, nt::CardLost::Why::Unseen,
         "ERROR zeduv_lib::notifications BreathingPrompt card not shown: the page of window notification did not "
         "start"},
        {"page ended", true, true, nt::CardLost::Why::PageEnded,
         "ERROR zeduv_lib::notifications BreathingPrompt card closed: the page of window notification ended"},
    };
    platform::async::Runtime rt;
    for (const auto& c : cases) {
        LogCapture log;
        auto card = std::make_shared<FakeCard>();
        card->page_takes = c.takes;
        card->page_ends = c.ends;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(present_once(rt, card, 30),
                  nt::CardOutcome<nt::BreathingPromptAction>(std::unexpected(nt::CardLost{c.why})))
            << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.name << ": no wait for the card's time-out";
        card->wait_for_calls(3);
        EXPECT_EQ(card->calls(),
                  (std::vector<std::string>{
                      "show", R"(notification {"notification_type":"BreathingPrompt","duration":30,"id":#})", "hide"}))
            << c.name;
        EXPECT_EQ(card->listeners(), 0u) << c.name;
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.logged}) << c.name;
        bool free = false;
        for (int i = 0; i < 200 && !(free = nt::window_lock().try_lock().owns_lock()); ++i)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(free) << c.name << ": the window is handed to the next card";
    }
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
                                 R"(notification {"notification_type":"UpdateReady","duration":1,"id":#})", "hide"}));
}

}  // namespace
