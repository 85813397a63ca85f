#pragma once
// The notification card: one short question in the always-on-top window "notification".
//
// `present<T>` takes the window (one card at a time, first come first served), shows it without
// giving it the keyboard focus, waits a moment for the page, listens for T's answer event,
// announces the card with "notification" and waits for the answer or `duration` seconds from the
// moment the page took the question. It completes with the answer (or none) at once; the window
// is hidden and handed to the next card one second later, in the background. A page that never
// takes the question (it did not start) ends the card unseen; a page that ends while the card
// waits (its web process went) ends it at once. Both are lost cards: no answer, and nothing to
// start. T is `BreathingPromptAction` or `UpdateNotificationAction`.
//
// The presenter alone decides when a card has waited long enough. Each card gets a number of its
// own; an answer that carries another card's number is not this card's and is passed over.

#include "notifications/notification.hpp"
#include "platform/async/mutex.hpp"
#include "platform/async/oneshot.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::shell {
class App;
class Window;
}  // namespace platform::shell

namespace zeduv_lib::notifications {

inline constexpr std::string_view kTarget = "zeduv_lib::notifications";

// The lock that gives the notification window to one card at a time. Process-wide, created on
// first use; waiters are served in the order they asked, and its guard may move between tasks.
platform::async::AsyncMutex& window_lock();

// What the card needs of the desktop: the window "notification" and the events between the core
// and the pages.
class CardSurface {
public:
    using ListenerId = std::uint64_t;
    virtual ~CardSurface() = default;
    // Shows the window without giving it the keyboard focus; false when there is no such window.
    virtual boost::asio::awaitable<bool> show() = 0;
    // Asks the window to hide; returns at once.
    virtual void hide() = 0;
    // Hears `event` from any window until unlistened; the handler may run on any thread.
    virtual ListenerId listen(std::string event, std::function<void(const nlohmann::json&)> handler) = 0;
    virtual void unlisten(ListenerId id) = 0;
    // Sends `event` to the card's page; `page_text` is the payload as the page gets it (members in
    // their declared order), `payload` the same value. `delivered` hears, on any thread, whether
    // the page took it (a page still starting takes it once it listens) or not.
    virtual void emit(std::string event, nlohmann::json payload, std::string page_text,
                      std::function<void(bool delivered)> delivered) = 0;
    // Hears that the card's page ended (its web process went) until unwatched; the handler may run
    // on any thread.
    virtual ListenerId watch_page_end(std::function<void()> handler) = 0;
    virtual void unwatch_page_end(ListenerId id) = 0;
};

// A new card number, different from the last 2^32 - 1 ones.
std::uint32_t next_card_id();

struct Timings {
    // How long the page gets to come up after the window was shown, before the card is announced.
    std::chrono::milliseconds settle{122};
    // How long the card stays after the answer or the time-out before the window is hidden.
    std::chrono::milliseconds hide_after{1000};
};

inline constexpr std::string_view kNotificationEvent = "notification";

// The answer event of each kind of card.
template <class T>
constexpr std::string_view answer_event();
template <>
constexpr std::string_view answer_event<BreathingPromptAction>() {
    return "breathing-prompt-action";
}
template <>
constexpr std::string_view answer_event<UpdateNotificationAction>() {
    return "update-notification-action";
}

// "Some(Snooze(60))" or "None".
template <class T>
std::string outcome_text(const std::optional<T>& outcome) {
    return outcome ? fmt::format("Some({})", *outcome) : std::string("None");
}

namespace detail {

namespace asio = boost::asio;

// The listeners' side of the answer channel: the answer, or nothing when the page ended. It
// sends at most once; the answer's listener then removes itself.
template <class T>
struct AnswerListener {
    std::mutex mutex;
    std::optional<platform::async::OneShotSender<std::optional<T>>> sender;
    std::optional<CardSurface::ListenerId> id;

    std::optional<platform::async::OneShotSender<std::optional<T>>> take() {
        std::lock_guard lock(mutex);
        return std::exchange(sender, std::nullopt);
    }
};

// Removes a listener when it goes, so that no way out of the presenter leaves one behind.
class ListenerScope {
public:
    using Remove = void (CardSurface::*)(CardSurface::ListenerId);
    ListenerScope(std::shared_ptr<CardSurface> surface, CardSurface::ListenerId id, Remove how = &CardSurface::unlisten)
        : surface_(std::move(surface)), id_(id), how_(how) {}
    ListenerScope(const ListenerScope&) = delete;
    ListenerScope& operator=(const ListenerScope&) = delete;
    ~ListenerScope() { remove(); }
    void remove() {
        if (auto surface = std::exchange(surface_, nullptr)) ((*surface).*how_)(id_);
    }

private:
    std::shared_ptr<CardSurface> surface_;
    CardSurface::ListenerId id_;
    Remove how_;
};

inline asio::awaitable<void> hide_later(std::shared_ptr<CardSurface> surface, platform::async::AsyncMutex::Guard guard,
                                        std::chrono::milliseconds delay) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
    surface->hide();
    // The hide was asked for (and is queued before any later show): the next card may come.
    guard.unlock();
}

// What a page sent as the answer to the card numbered `card`: the answer, nothing when it is
// another card's, or the reader's message when it is no answer at all.
template <class T>
std::expected<std::optional<T>, std::string> read_answer(const nlohmann::json& payload, std::uint32_t card) {
    using Numbered = typename AnswerOf<T>::type;
    if (payload.is_object() && payload.contains("action")) {
        auto numbered = platform::json::from_value<Numbered>(payload);
        if (!numbered) return std::unexpected(numbered.error().message());
        if (numbered->id != card) return std::optional<T>();
        return std::optional<T>(std::move(numbered->action));
    }
    auto bare = platform::json::from_value<T>(payload);
    if (!bare) return std::unexpected(bare.error().message());
    return std::optional<T>(std::move(*bare));
}

}  // namespace detail

template <class T>
boost::asio::awaitable<CardOutcome<T>> present(std::shared_ptr<CardSurface> surface, Notification request,
                                               Timings timings = {}) {
    namespace asio = boost::asio;
    using namespace boost::asio::experimental::awaitable_operators;
    auto executor = co_await asio::this_coro::executor;
    request.id = next_card_id();

    auto guard = co_await window_lock().lock();
    if (!co_await surface->show()) {
        platform::log::warn(kTarget, "notification window missing, skipping {}", request);
        co_return std::nullopt;
    }

    asio::steady_timer settle(executor, timings.settle);
    co_await settle.async_wait(asio::use_awaitable);

    // The listener exists before the card is announced, so an answer sent at once is heard.
    auto [sender, receiver] = platform::async::oneshot<std::optional<T>>();
    auto listener = std::make_shared<detail::AnswerListener<T>>();
    listener->sender.emplace(std::move(sender));
    const std::string event(answer_event<T>());
    const std::uint32_t card = request.id;
    const auto id =
        surface->listen(event, [listener, event, card, weak = std::weak_ptr(surface)](const nlohmann::json& payload) {
            auto read = detail::read_answer<T>(payload, card);
            if (!read) {
                // Not an answer this card understands: keep waiting; the time-out decides otherwise.
                platform::log::warn(kTarget, "unreadable {} payload: {}", event, read.error());
                return;
            }
            if (!*read) {
                // The answer to an earlier card, sent late: this card still waits for its own.
                platform::log::info(kTarget, "card {}: passed over a {} meant for another card", card, event);
                return;
            }
            auto& answer = *read;
            auto sender = listener->take();
            if (!sender) return;
            std::optional<CardSurface::ListenerId> id;
            {
                std::lock_guard lock(listener->mutex);
                id = listener->id;
            }
            if (id) {
                if (auto surface = weak.lock()) surface->unlisten(*id);
            }
            sender->send(std::move(*answer));  // dropped silently when nobody waits any more
        });
    detail::ListenerScope listening(surface, id);
    {
        std::lock_guard lock(listener->mutex);
        listener->id = id;
    }
    // A page that ends takes its card with it: nothing to wait for.
    detail::ListenerScope watching(surface, surface->watch_page_end([listener] {
        if (auto sender = listener->take()) sender->send(std::nullopt);
    }),
                                   &CardSurface::unwatch_page_end);
    auto [delivered_tx, delivered_rx] = platform::async::oneshot<bool>();
    auto delivered_sender = std::make_shared<platform::async::OneShotSender<bool>>(std::move(delivered_tx));
    surface->emit(std::string(kNotificationEvent), platform::json::to_value(request), platform::json::to_text(request),
                  [delivered_sender](bool delivered) { delivered_sender->send(delivered); });
    delivered_sender.reset();

    // The question reaches the page first (a page that was not warm starts now); its time to
    // answer counts from then. An answer heard meanwhile waits in its channel.
    auto delivered = co_await delivered_rx.recv();
    if (!delivered || !*delivered) {
        listening.remove();
        watching.remove();
        platform::log::error(kTarget, "{} card not shown: the page of window notification did not start",
                             request.notification_type);
        asio::co_spawn(executor, detail::hide_later(surface, std::move(guard), std::chrono::milliseconds(0)),
                       asio::detached);
        co_return std::unexpected(CardLost{CardLost::Why::Unseen});
    }

    std::optional<T> outcome;
    bool page_ended = false;
    asio::steady_timer limit(executor, std::chrono::seconds(request.duration));
    auto raced = co_await (limit.async_wait(asio::use_awaitable) || receiver.recv());
    if (raced.index() == 1) {
        auto& received = std::get<1>(raced);
        if (received && *received) {
            outcome = std::move(**received);
        } else if (received) {
            page_ended = true;
        } else {
            // The channel closed without an answer: only the time-out is left.
            co_await limit.async_wait(asio::use_awaitable);
        }
    }
    listening.remove();
    watching.remove();
    if (page_ended) {
        // Its window shows a blank page now: it goes at once.
        platform::log::error(kTarget, "{} card closed: the page of window notification ended",
                             request.notification_type);
        asio::co_spawn(executor, detail::hide_later(surface, std::move(guard), std::chrono::milliseconds(0)),
                       asio::detached);
        co_return std::unexpected(CardLost{CardLost::Why::PageEnded});
    }
    platform::log::info(kTarget, "{} notification action={}", request.notification_type, outcome_text(outcome));

    asio::co_spawn(executor, detail::hide_later(surface, std::move(guard), timings.hide_after), asio::detached);
    co_return outcome;
}

// The application's window "notification" and its pages, as the card sees them.
std::shared_ptr<CardSurface> app_card_surface(platform::shell::App& app);

// A window's web process ended (main thread): when it is the card's window, the card waiting for
// an answer, if any, ends at once.
void page_crashed(platform::shell::App& app, platform::shell::Window& window);

// One card in the application's notification window, with the program's timings.
template <class T>
boost::asio::awaitable<CardOutcome<T>> present(platform::shell::App& app, Notification request) {
    return present<T>(app_card_surface(app), request);
}

}  // namespace zeduv_lib::notifications
