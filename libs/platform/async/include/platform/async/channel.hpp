#pragma once
// A bounded channel with many senders and one receiver. A sender waits while the channel is full;
// values arrive in the order they were accepted. The receiver learns when every sender is gone
// (after taking what is queued); a sender learns when the receiver is gone or the channel was
// closed, and the value it tried to send is dropped. Dropping the receiver drops what is queued.

#include "platform/async/parked.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cassert>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform::async {

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
class ChannelCloser;

namespace detail {
template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t cap) : capacity(cap) {}
    std::mutex mutex;
    std::deque<T> queue;
    std::size_t capacity;
    // Slots handed to woken senders that have not pushed yet.
    std::size_t reserved = 0;
    std::size_t senders = 1;
    bool receiver_gone = false;
    bool closed = false;
    Parked<std::optional<T>> receiver;
    // Senders waiting for room, oldest first; woken with true when a slot is theirs.
    Parked<bool> waiting_senders;

    bool refusing() const { return receiver_gone || closed; }

    // Delivers to the waiting receiver, or queues. Called with the mutex held, which it releases.
    void put(std::unique_lock<std::mutex>& lock, T value) {
        if (auto r = receiver.pop_front()) {
            lock.unlock();
            Parked<std::optional<T>>::complete(std::move(*r), {}, std::optional<T>(std::move(value)));
            return;
        }
        queue.push_back(std::move(value));
        lock.unlock();
    }

    // Refuses further sends and wakes every waiting sender; wakes the receiver when nothing is
    // left for it. Called with the mutex held, which it releases.
    void close(std::unique_lock<std::mutex>& lock) {
        closed = true;
        std::vector<typename Parked<bool>::Waiter> senders_woken;
        while (auto s = waiting_senders.pop_front()) senders_woken.push_back(std::move(*s));
        std::optional<typename Parked<std::optional<T>>::Waiter> r;
        if (queue.empty()) r = receiver.pop_front();
        lock.unlock();
        for (auto& s : senders_woken) Parked<bool>::complete(std::move(s), {}, false);
        if (r) Parked<std::optional<T>>::complete(std::move(*r), {}, std::nullopt);
    }
};
}  // namespace detail

template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity);

template <class T>
class Sender {
public:
    Sender(const Sender& other) : state_(other.state_) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() {
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        if (--state_->senders > 0 || !state_->queue.empty()) return;
        auto r = state_->receiver.pop_front();
        lock.unlock();
        if (r) detail::Parked<std::optional<T>>::complete(std::move(*r), {}, std::nullopt);
    }

    // Sends `value`, waiting while the channel is full. False when the receiver is gone or the
    // channel was closed (also while waiting, or when the wait was cancelled): the value is dropped.
    boost::asio::awaitable<bool> send(T value) {
        auto state = state_;
        {
            std::unique_lock lock(state->mutex);
            if (state->refusing()) co_return false;
            if (state->waiting_senders.empty() && state->queue.size() + state->reserved < state->capacity) {
                state->put(lock, std::move(value));
                co_return true;
            }
        }
        // Named rather than a temporary inside co_await: g++ 12 can destroy such temporaries twice.
        auto wait = boost::asio::async_initiate<const boost::asio::as_tuple_t<boost::asio::use_awaitable_t<>>,
                                                void(detail::error_code, bool)>(
            [state](auto handler) {
                std::unique_lock lock(state->mutex);
                if (state->refusing()) {
                    lock.unlock();
                    detail::Parked<bool>::complete_now(std::move(handler), {}, false);
                    return;
                }
                if (state->waiting_senders.empty() && state->queue.size() + state->reserved < state->capacity) {
                    ++state->reserved;
                    lock.unlock();
                    detail::Parked<bool>::complete_now(std::move(handler), {}, true);
                    return;
                }
                state->waiting_senders.park(std::move(handler), state->mutex, state, false);
            },
            boost::asio::as_tuple(boost::asio::use_awaitable));
        auto [ec, granted] = co_await std::move(wait);
        if (ec || !granted) co_return false;
        std::unique_lock lock(state->mutex);
        --state->reserved;
        if (state->refusing()) co_return false;
        state->put(lock, std::move(value));
        co_return true;
    }

    // Whether sends are refused now (receiver gone or channel closed).
    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->refusing();
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> channel<T>(std::size_t);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::ChannelState<T>> state_;
};

// Closes a channel from anywhere without being a sender: sends are refused from then on, and the
// receiver gets what is queued, then the end.
template <class T>
class ChannelCloser {
public:
    void close() const {
        std::unique_lock lock(state_->mutex);
        state_->close(lock);
    }

private:
    friend class Receiver<T>;
    explicit ChannelCloser(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (!state_) return;
        std::deque<T> dropped;
        std::unique_lock lock(state_->mutex);
        state_->receiver_gone = true;
        dropped.swap(state_->queue);
        state_->close(lock);
    }

    // The next value; none once every sender is gone (or the channel is closed) and nothing is
    // queued, and none when the wait is cancelled.
    boost::asio::awaitable<std::optional<T>> recv() {
        auto state = state_;
        {
            std::unique_lock lock(state->mutex);
            if (!state->queue.empty()) co_return take(lock);
            if (state->senders == 0 || state->closed) co_return std::nullopt;
        }
        // Named rather than a temporary inside co_await: g++ 12 can destroy such temporaries twice.
        auto wait = boost::asio::async_initiate<const boost::asio::as_tuple_t<boost::asio::use_awaitable_t<>>,
                                                void(detail::error_code, std::optional<T>)>(
            [this, state](auto handler) {
                std::unique_lock lock(state->mutex);
                if (!state->queue.empty()) {
                    std::optional<T> v = take(lock);
                    detail::Parked<std::optional<T>>::complete_now(std::move(handler), {}, std::move(v));
                    return;
                }
                if (state->senders == 0 || state->closed) {
                    lock.unlock();
                    detail::Parked<std::optional<T>>::complete_now(std::move(handler), {}, std::nullopt);
                    return;
                }
                assert(state->receiver.empty());
                state->receiver.park(std::move(handler), state->mutex, state, std::optional<T>());
            },
            boost::asio::as_tuple(boost::asio::use_awaitable));
        auto [ec, value] = co_await std::move(wait);
        if (ec) co_return std::nullopt;
        co_return std::move(value);
    }

    // The next value if one is queued, without waiting.
    std::optional<T> try_recv() {
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        return take(lock);
    }

    ChannelCloser<T> closer() const { return ChannelCloser<T>(state_); }

private:
    friend std::pair<Sender<T>, Receiver<T>> channel<T>(std::size_t);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}

    // Pops the front value and hands its slot to the oldest waiting sender. Releases the mutex.
    std::optional<T> take(std::unique_lock<std::mutex>& lock) {
        std::optional<T> v(std::move(state_->queue.front()));
        state_->queue.pop_front();
        auto s = state_->waiting_senders.pop_front();
        if (s) ++state_->reserved;
        lock.unlock();
        if (s) detail::Parked<bool>::complete(std::move(*s), {}, true);
        return v;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel with room for `capacity` queued values (at least one).
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace platform::async
