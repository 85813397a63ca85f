#pragma once
// The asynchronous run time: worker threads running one io_context for coroutines, a separate
// pool for work that blocks, and the hook through which background work reaches the main thread.
//
// Every task started here runs on a strand of its own, and what it starts on its own executor
// (the sides of an `a || b`, a timer, a wait's wake-up) shares that strand: the workers run
// different tasks at once, but never two parts of one task. asio cancels the side of a race that
// lost from the thread of the side that won; on a bare io_context with several workers that
// cancellation could meet the loser's own completion on another thread and reach a handler being
// destroyed.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace platform::async {

namespace asio = boost::asio;

class Runtime {
public:
    explicit Runtime(std::size_t workers = 2, std::size_t blocking_threads = 2);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& context() { return io_; }
    // A new strand on the workers: everything started on it runs one part at a time.
    asio::any_io_executor executor() { return asio::make_strand(io_); }

    // Starts a background task; a failure is logged under `name` and goes no further.
    void spawn(asio::awaitable<void> task, std::string name = "task");

    // Runs `f` on the blocking pool and resumes the caller on its own executor with the result.
    template <class F>
    auto run_blocking(F f) -> asio::awaitable<std::invoke_result_t<F>> {
        // The work travels as a named task, never as a temporary closure inside the co_await
        // expression: g++ 12 destroys such a temporary's captures twice.
        auto task = invoke_work(std::move(f));
        co_return co_await asio::co_spawn(blocking_.get_executor(), std::move(task), asio::use_awaitable);
    }

    // Blocks the calling thread (never a worker) until `task` has finished on the run time.
    template <class T>
    T block_on(asio::awaitable<T> task) {
        return asio::co_spawn(asio::make_strand(io_), std::move(task), asio::use_future).get();
    }

    // Stops the workers and the blocking pool and joins them. Idempotent.
    void shutdown();

private:
    template <class F>
    static auto invoke_work(F f) -> asio::awaitable<std::invoke_result_t<F>> {
        co_return f();
    }

    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    asio::thread_pool blocking_;
    std::vector<std::thread> workers_;
};

// Installs the function that runs work on the main thread (the shell's loop sets it).
void set_main_thread_poster(std::function<void(std::function<void()>)> poster);
// Runs `fn` on the main thread; before a poster is installed it runs at once.
void post_to_main(std::function<void()> fn);

}  // namespace platform::async
