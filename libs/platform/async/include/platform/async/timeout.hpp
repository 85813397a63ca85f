/*
 * Both sides run in one coroutine through asio's `||`, and the winner's index becomes a value or
 * an error. The race returns only once both sides have ended, so the limit holds only if `op`
 * reacts to cancellation.
 */
#pragma once
// Races an operation against a timer. The loser is cancelled; the answer is the operation's
// value or TimedOut.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <expected>

namespace platform::async {

struct TimedOut {};

template <class T>
boost::asio::awaitable<std::expected<T, TimedOut>> timeout(std::chrono::steady_clock::duration limit,
                                                           boost::asio::awaitable<T> op) {
    using namespace boost::asio::experimental::awaitable_operators;
    // An awaitable starts lazily, so the limit counts from the first resume, not from the call.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
    auto result = co_await (std::move(op) || timer.async_wait(boost::asio::use_awaitable));
    if (result.index() == 0) {
        // A void operation has no result to move out of the variant.
        if constexpr (std::is_void_v<T>) {
            co_return std::expected<T, TimedOut>{};
        } else {
            co_return std::move(std::get<0>(result));
        }
    }
    co_return std::unexpected(TimedOut{});
}

}  // namespace platform::async
