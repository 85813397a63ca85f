#pragma once
// How the state store keeps a store (inside its own asynchronous mutex, waiters served first
// come, first served) and what a command body answers: its result or an error text.

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "platform/async/mutex.hpp"

namespace zeduv_data::data {

// A store as the state store keeps it: inside its own asynchronous mutex. Copies share the store.
template <class Store>
class RepositoryMutex {
public:
    class Locked {
    public:
        const Store& operator*() const { return *store_; }
        const Store* operator->() const { return store_; }

    private:
        friend class RepositoryMutex;
        Locked(platform::async::AsyncMutex::Guard guard, const Store* store)
            : guard_(std::move(guard)), store_(store) {}
        platform::async::AsyncMutex::Guard guard_;
        const Store* store_;
    };

    explicit RepositoryMutex(Store store) : inner_(std::make_shared<Inner>(std::move(store))) {}

    // Waits (first come, first served) until this task holds the store.
    boost::asio::awaitable<Locked> lock() const {
        auto op = inner_->mutex.lock();
        auto guard = co_await std::move(op);
        co_return Locked(std::move(guard), &inner_->store);
    }

private:
    struct Inner {
        explicit Inner(Store s) : store(std::move(s)) {}
        platform::async::AsyncMutex mutex;
        Store store;
    };
    std::shared_ptr<Inner> inner_;
};

// A command's answer: its result, or the text of the store's error.
template <class T>
using CommandResult = std::expected<T, std::string>;

}  // namespace zeduv_data::data
