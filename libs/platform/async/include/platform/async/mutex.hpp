#pragma once
// An asynchronous mutex: waiters are served strictly in the order they asked (FIFO), and the
// guard may move between coroutines and threads. Lock it with `co_await mutex.lock()`.

#include "platform/async/parked.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace platform::async {

class AsyncMutex {
    struct State;

public:
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept : state_(std::move(other.state_)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                unlock();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        bool owns_lock() const { return state_ != nullptr; }
        void unlock();

    private:
        friend class AsyncMutex;
        explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    AsyncMutex() : state_(std::make_shared<State>()) {}

    template <class Token = boost::asio::use_awaitable_t<>>
    auto lock(Token&& token = {}) {
        return boost::asio::async_initiate<Token, void(detail::error_code, Guard)>(
            [state = state_](auto handler) {
                std::unique_lock lock(state->mutex);
                if (!state->locked) {
                    state->locked = true;
                    lock.unlock();
                    detail::Parked<Guard>::complete_now(std::move(handler), {}, Guard(state));
                    return;
                }
                state->waiters.park(std::move(handler), state->mutex, state, Guard());
            },
            token);
    }

    // The guard when the mutex is free, else an empty guard.
    Guard try_lock();

private:
    struct State {
        std::mutex mutex;
        bool locked = false;
        detail::Parked<Guard> waiters;
    };
    std::shared_ptr<State> state_;
};

}  // namespace platform::async
