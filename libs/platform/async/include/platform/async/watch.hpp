/*
 * Sender and receivers share one WatchState, guarded by its mutex. Sending replaces the value,
 * raises a version and wakes the parked waiters; a receiver compares that version with the one it
 * saw last. A wake-up carries no value, so the receiver looks at the state again, and values
 * overwritten in between are lost to it.
 */
#pragma once
// A value that many receivers observe: each receiver sees the latest value and can wait for
// the next change. Receivers learn when the sender is gone.

#include "platform/async/parked.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <expected>
#include <vector>

namespace platform::async {

enum class WatchError { SenderDropped, Cancelled };

template <class T>
class WatchReceiver;

namespace detail {
template <class T>
struct WatchState {
    explicit WatchState(T v) : value(std::move(v)) {}
    std::mutex mutex;
    T value;
    // Counts sends, not distinct values: sending an equal value still wakes the receivers.
    std::uint64_t version = 0;
    bool sender_gone = false;
    Parked<> waiters;
    // Expects `lock` held and returns with it released. The waiters are taken out under the mutex
    // and completed only after it is free.
    void wake_all(std::unique_lock<std::mutex>& lock) {
        std::vector<typename Parked<>::Waiter> woken;
        while (auto h = waiters.pop_front()) woken.push_back(std::move(*h));
        lock.unlock();
        for (auto& h : woken) Parked<>::complete(std::move(h), {});
    }
};
}  // namespace detail

template <class T>
class WatchSender {
public:
    explicit WatchSender(T initial) : state_(std::make_shared<detail::WatchState<T>>(std::move(initial))) {}
    WatchSender(WatchSender&&) noexcept = default;
    WatchSender& operator=(WatchSender&&) noexcept = default;
    ~WatchSender() {
        // A moved-from sender has no state and must not announce an end.
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        state_->sender_gone = true;
        state_->wake_all(lock);
    }

    void send(T value) {
        std::unique_lock lock(state_->mutex);
        state_->value = std::move(value);
        ++state_->version;
        state_->wake_all(lock);
    }

    T borrow() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    // A receiver that has seen the current value.
    WatchReceiver<T> subscribe() const;

private:
    std::shared_ptr<detail::WatchState<T>> state_;
};

template <class T>
class WatchReceiver {
public:
    // The latest value; marks it seen.
    T borrow_and_update() {
        std::lock_guard lock(state_->mutex);
        seen_ = state_->version;
        return state_->value;
    }
    // Leaves `seen_` alone, so changed() still reports this value if it is new.
    T borrow() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    // Waits until a value newer than the last one seen arrives, then marks it seen.
    boost::asio::awaitable<std::expected<void, WatchError>> changed() {
        // Keeps the state alive across the wait; `seen_` is still reached through `this`, so the
        // receiver itself must outlive the coroutine.
        auto state = state_;
        for (;;) {
            {
                std::lock_guard lock(state->mutex);
                // Tested before sender_gone so that a last value is not lost: with seen 2, version
                // 3 and the sender gone, this call succeeds and the next one reports
                // SenderDropped.
                if (state->version != seen_) {
                    seen_ = state->version;
                    co_return std::expected<void, WatchError>{};
                }
                if (state->sender_gone) co_return std::unexpected(WatchError::SenderDropped);
            }
            // Named rather than a temporary inside co_await: g++ 12 can destroy such temporaries twice.
            auto wait = boost::asio::async_initiate<const boost::asio::as_tuple_t<boost::asio::use_awaitable_t<>>,
                                                    void(detail::error_code)>(
                [state, seen = seen_](auto handler) {
                    std::unique_lock lock(state->mutex);
                    // A send or a drop may have come since the check above, and its wake-up would
                    // have found no waiter. Checking again and parking under one lock closes that
                    // gap.
                    if (state->version != seen || state->sender_gone) {
                        lock.unlock();
                        detail::Parked<>::complete_now(std::move(handler), {});
                        return;
                    }
                    state->waiters.park(std::move(handler), state->mutex, state);
                },
                boost::asio::as_tuple(boost::asio::use_awaitable));
            auto [ec] = co_await std::move(wait);
            if (ec) co_return std::unexpected(WatchError::Cancelled);
        }
    }

private:
    friend class WatchSender<T>;
    WatchReceiver(std::shared_ptr<detail::WatchState<T>> s, std::uint64_t seen) : state_(std::move(s)), seen_(seen) {}
    std::shared_ptr<detail::WatchState<T>> state_;
    std::uint64_t seen_;
};

template <class T>
WatchReceiver<T> WatchSender<T>::subscribe() const {
    std::lock_guard lock(state_->mutex);
    return WatchReceiver<T>(state_, state_->version);
}

}  // namespace platform::async
