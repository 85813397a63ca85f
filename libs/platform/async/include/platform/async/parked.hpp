#pragma once
// Handlers of coroutines that wait for something (a lock, a value, a change). Each can be
// cancelled while it waits: cancellation removes it and completes it with operation_aborted,
// so `timeout()` and task abortion never leave a dead waiter behind.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

namespace platform::async::detail {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

template <class... Args>
class Parked {
public:
    struct Waiter {
        // The handler with its type erased. (asio's own type-erased handler interposes a
        // cancellation state of its own in the handler's slot, which must not be overwritten;
        // a plain function wrapper leaves the slot to us.)
        std::move_only_function<void(error_code, Args...)> handler;
        // Where the waiter resumes, taken from the handler before its type was erased.
        asio::any_io_executor executor;
        asio::cancellation_slot slot;
    };

    template <class H>
    static Waiter make_waiter(H&& h) {
        asio::any_io_executor ex = asio::get_associated_executor(h);
        asio::cancellation_slot slot = asio::get_associated_cancellation_slot(h);
        return Waiter{std::forward<H>(h), std::move(ex), slot};
    }

    // Completes the waiter on its own executor, never inline. Deferred: woken from a worker of
    // the same run time, it resumes on that thread once the current handler returns, instead of
    // waking another worker. Our cancellation handler is removed there, right before the waiter
    // resumes, so that no other thread touches it.
    static void complete(Waiter w, error_code ec, Args... args) {
        auto ex = std::move(w.executor);
        asio::defer(ex, [h = std::move(w.handler), slot = w.slot, ec, ... args = std::move(args)]() mutable {
            if (slot.is_connected()) slot.clear();
            h(ec, std::move(args)...);
        });
    }
    template <class H>
    static void complete_now(H&& h, error_code ec, Args... args) {
        complete(make_waiter(std::forward<H>(h)), ec, std::move(args)...);
    }

    // Parks `h`; `mutex` is the owner's mutex and must be held by the caller. `owner` keeps
    // the state alive for the cancellation handler; `fallback` is what a cancelled waiter gets.
    template <class H>
    void park(H&& h, std::mutex& mutex, std::shared_ptr<void> owner, Args... fallback) {
        const std::uint64_t id = next_id_++;
        list_.push_back({id, make_waiter(std::forward<H>(h))});
        asio::cancellation_slot slot = list_.back().waiter.slot;
        if (slot.is_connected()) {
            slot.assign([this, &mutex, owner = std::move(owner), id,
                         fallback = std::make_tuple(std::move(fallback)...)](asio::cancellation_type) mutable {
                std::unique_lock lock(mutex);
                for (auto it = list_.begin(); it != list_.end(); ++it) {
                    if (it->id != id) continue;
                    Waiter w = std::move(it->waiter);
                    list_.erase(it);
                    lock.unlock();
                    std::apply(
                        [&](auto&... a) { complete(std::move(w), asio::error::operation_aborted, std::move(a)...); },
                        fallback);
                    return;
                }
            });
        }
    }

    bool empty() const { return list_.empty(); }

    // Takes the oldest waiter; the caller completes it after releasing the mutex.
    std::optional<Waiter> pop_front() {
        if (list_.empty()) return std::nullopt;
        Waiter w = std::move(list_.front().waiter);
        list_.pop_front();
        return w;
    }

private:
    struct Entry {
        std::uint64_t id;
        Waiter waiter;
    };
    std::list<Entry> list_;
    std::uint64_t next_id_ = 0;
};

}  // namespace platform::async::detail
