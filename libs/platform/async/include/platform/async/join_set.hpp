#pragma once
// A set of tasks started together that can all be aborted at once, and awaited until the last
// one has ended. Each task runs on a strand of its own so that aborting it is race-free.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/strand.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/async/parked.hpp"

namespace platform::async {

class JoinSet {
public:
    explicit JoinSet(boost::asio::any_io_executor ex);
    ~JoinSet();  // aborts what still runs
    JoinSet(const JoinSet&) = delete;
    JoinSet& operator=(const JoinSet&) = delete;

    void spawn(boost::asio::awaitable<void> task);
    // Cancels every running task at its next wait.
    void abort_all();
    std::size_t size() const;
    // Waits until every task has ended.
    boost::asio::awaitable<void> join_all();

private:
    struct Task {
        explicit Task(boost::asio::any_io_executor ex) : strand(boost::asio::make_strand(std::move(ex))) {}
        boost::asio::strand<boost::asio::any_io_executor> strand;
        boost::asio::cancellation_signal signal;
    };
    struct State {
        std::mutex mutex;
        std::map<std::uint64_t, std::shared_ptr<Task>> tasks;
        std::uint64_t next_id = 0;
        detail::Parked<> joiners;
    };
    static void finish(State& state, std::uint64_t id);

    boost::asio::any_io_executor ex_;
    std::shared_ptr<State> state_;
};

}  // namespace platform::async
