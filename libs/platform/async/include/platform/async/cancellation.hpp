#pragma once
// A cancellation token: a flag that goes from "running" to "cancelled" once and never back.
// Copies share the flag. Tasks await `cancelled()` or register a callback; whoever owns the token
// may cancel it from any thread. It also serves as a one-way latch, such as "this task ended".

#include "platform/async/parked.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::async {

class CancellationToken {
public:
    CancellationToken() : state_(std::make_shared<State>()) {}

    // Cancels the token: wakes every waiter and runs the callbacks, on the calling thread.
    void cancel() {
        std::vector<std::function<void()>> callbacks;
        std::vector<detail::Parked<>::Waiter> woken;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->cancelled) return;
            state_->cancelled = true;
            callbacks.swap(state_->callbacks);
            while (auto w = state_->waiters.pop_front()) woken.push_back(std::move(*w));
        }
        for (auto& w : woken) detail::Parked<>::complete(std::move(w), {});
        for (auto& f : callbacks) f();
    }

    bool is_cancelled() const {
        std::lock_guard lock(state_->mutex);
        return state_->cancelled;
    }

    // Runs `fn` once when the token is cancelled; at once, on this thread, when it already is.
    void on_cancel(std::function<void()> fn) {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->cancelled) {
                state_->callbacks.push_back(std::move(fn));
                return;
            }
        }
        fn();
    }

    // Waits until the token is cancelled. A wait that is itself cancelled returns early.
    boost::asio::awaitable<void> cancelled() const {
        auto state = state_;
        // Named rather than a temporary inside co_await: g++ 12 can destroy such temporaries twice.
        auto wait = boost::asio::async_initiate<const boost::asio::as_tuple_t<boost::asio::use_awaitable_t<>>,
                                                void(detail::error_code)>(
            [state](auto handler) {
                std::unique_lock lock(state->mutex);
                if (state->cancelled) {
                    lock.unlock();
                    detail::Parked<>::complete_now(std::move(handler), {});
                    return;
                }
                state->waiters.park(std::move(handler), state->mutex, state);
            },
            boost::asio::as_tuple(boost::asio::use_awaitable));
        co_await std::move(wait);
    }

private:
    struct State {
        std::mutex mutex;
        bool cancelled = false;
        detail::Parked<> waiters;
        std::vector<std::function<void()>> callbacks;
    };
    std::shared_ptr<State> state_;
};

}  // namespace platform::async
