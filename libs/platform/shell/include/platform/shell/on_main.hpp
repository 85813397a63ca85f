#pragma once
// Work handed from a task of the run time to the main thread, with its answer awaited: the one
// way a task reads or changes windows and other main-thread state.
//
//   auto visible = co_await on_main([app] { return app->window("settings") != nullptr; });
//   auto listed = co_await on_main<Listing>([](MainAnswer<Listing> answer) { start_listing(answer); });

#include "platform/async/oneshot.hpp"
#include "platform/shell/app.hpp"

#include <boost/asio/awaitable.hpp>

#include <concepts>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform::shell {

// Why work handed to the main thread gives no answer.
inline constexpr std::string_view kMainLoopEnded = "the main loop has ended";

// Queues `fn` on the main thread without waiting for it; the error when the main loop takes no
// more work (`fn` is then dropped unrun). Any thread.
inline std::expected<void, std::string> queue_on_main(std::function<void()> fn) {
    if (!try_post_to_main(std::move(fn))) return std::unexpected(std::string(kMainLoopEnded));
    return {};
}

// Gives the awaiting task its answer, from the main thread or later from anywhere (work that
// answers when something it started has finished). Copies share one answer: the first given is
// kept. When every copy is gone unanswered, the task learns that no answer comes.
template <class T>
class MainAnswer {
public:
    explicit MainAnswer(async::OneShotSender<T> sender)
        : sender_(std::make_shared<async::OneShotSender<T>>(std::move(sender))) {}

    void operator()(T value) const { sender_->send(std::move(value)); }

private:
    std::shared_ptr<async::OneShotSender<T>> sender_;
};

// Runs `fn(answer)` on the main thread, after the work already queued there, and awaits what it
// gives `answer`. The error (kMainLoopEnded) when the main loop took no more work, ended with the
// work still queued, or the work let its answer go unanswered. Any thread.
template <class T, class Fn>
requires std::invocable<Fn&, MainAnswer<T>> boost::asio::awaitable<std::expected<T, std::string>> on_main(Fn fn) {
    auto [sender, receiver] = async::oneshot<T>();
    // A refused job is dropped with the answer it holds, which ends the wait below.
    (void)queue_on_main([answer = MainAnswer<T>(std::move(sender)), fn = std::move(fn)]() mutable { fn(answer); });
    // Named rather than a temporary inside co_await: g++ 12 can destroy such temporaries twice.
    auto waiting = receiver.recv();
    auto got = co_await std::move(waiting);
    if (!got) co_return std::unexpected(std::string(kMainLoopEnded));
    co_return std::move(*got);
}

// Runs `fn()` on the main thread, after the work already queued there, and awaits its result;
// the error (kMainLoopEnded) when the main loop took no more work or ended with it still queued.
// Any thread.
template <class Fn>
requires std::invocable<Fn&>
auto on_main(Fn fn) -> boost::asio::awaitable<std::expected<std::invoke_result_t<Fn&>, std::string>> {
    using R = std::invoke_result_t<Fn&>;
    if constexpr (std::is_void_v<R>) {
        auto running = on_main<std::monostate>([fn = std::move(fn)](MainAnswer<std::monostate> answer) mutable {
            fn();
            answer({});
        });
        auto done = co_await std::move(running);
        if (!done) co_return std::unexpected(std::move(done.error()));
        co_return std::expected<void, std::string>{};
    } else {
        auto running = on_main<R>([fn = std::move(fn)](MainAnswer<R> answer) mutable { answer(fn()); });
        co_return co_await std::move(running);
    }
}

}  // namespace platform::shell
