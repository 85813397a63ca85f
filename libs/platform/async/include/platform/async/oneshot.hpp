#pragma once
// A channel for exactly one value. The receiver learns when the sender was dropped without
// sending, and the sender learns when nobody is listening any more.

#include "platform/async/parked.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <expected>

namespace platform::async {

enum class RecvError { SenderDropped, Cancelled };

template <class T>
class OneShotSender;
template <class T>
class OneShotReceiver;

namespace detail {
template <class T>
struct OneShotState {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
    Parked<std::optional<T>> waiter;
    // Wakes the receiver with whatever is there; called with the mutex held.
    void wake(std::unique_lock<std::mutex>& lock) {
        auto h = waiter.pop_front();
        if (!h) return;
        std::optional<T> v = std::move(value);
        value.reset();
        lock.unlock();
        Parked<std::optional<T>>::complete(std::move(*h), {}, std::move(v));
    }
};
}  // namespace detail

template <class T>
class OneShotSender {
public:
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&&) noexcept = default;
    ~OneShotSender() {
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        state_->sender_gone = true;
        state_->wake(lock);
    }

    // Sends the value; false when the receiver is gone (the value is dropped).
    bool send(T value) {
        auto state = std::move(state_);
        if (!state) return false;
        std::unique_lock lock(state->mutex);
        state->sender_gone = true;
        if (state->receiver_gone) return false;
        state->value = std::move(value);
        state->wake(lock);
        return true;
    }

    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_gone;
    }

private:
    template <class U>
    friend std::pair<OneShotSender<U>, OneShotReceiver<U>> oneshot();
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
public:
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
    ~OneShotReceiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_gone = true;
    }

    // Waits for the value; SenderDropped when the sender went away without sending.
    boost::asio::awaitable<std::expected<T, RecvError>> recv() {
        auto state = state_;
        // Named rather than a temporary inside co_await: g++ 12 can destroy such temporaries twice.
        auto wait = boost::asio::async_initiate<const boost::asio::as_tuple_t<boost::asio::use_awaitable_t<>>,
                                                void(detail::error_code, std::optional<T>)>(
            [state](auto handler) {
                std::unique_lock lock(state->mutex);
                if (state->value || state->sender_gone) {
                    std::optional<T> v = std::move(state->value);
                    state->value.reset();
                    lock.unlock();
                    detail::Parked<std::optional<T>>::complete_now(std::move(handler), {}, std::move(v));
                    return;
                }
                state->waiter.park(std::move(handler), state->mutex, state, std::optional<T>());
            },
            boost::asio::as_tuple(boost::asio::use_awaitable));
        auto [ec, value] = co_await std::move(wait);
        if (ec) co_return std::unexpected(RecvError::Cancelled);
        if (!value) co_return std::unexpected(RecvError::SenderDropped);
        co_return std::move(*value);
    }

    // The value if it has arrived, without waiting.
    std::optional<T> try_recv() {
        std::lock_guard lock(state_->mutex);
        std::optional<T> v = std::move(state_->value);
        state_->value.reset();
        return v;
    }

private:
    template <class U>
    friend std::pair<OneShotSender<U>, OneShotReceiver<U>> oneshot();
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
    auto state = std::make_shared<detail::OneShotState<T>>();
    return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace platform::async
