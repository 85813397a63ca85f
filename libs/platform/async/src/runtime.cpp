/*
 * Drives one io_context from the worker threads, logs what spawned tasks throw, and hands
 * main-thread work to whichever poster is installed. The work guard keeps idle workers inside
 * run() until shutdown.
 */
#include "platform/async/runtime.hpp"

#include "platform/log/log.hpp"

#include <exception>
#include <mutex>

namespace platform::async {

constexpr std::string_view kTarget = "platform::async::runtime";

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads)
    : work_(asio::make_work_guard(io_)), blocking_(blocking_threads) {
    for (std::size_t i = 0; i < workers; ++i) {
        workers_.emplace_back([this] { io_.run(); });
    }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(asio::awaitable<void> task, std::string name) {
    asio::co_spawn(asio::make_strand(io_), std::move(task), [name = std::move(name)](std::exception_ptr e) {
        if (!e) return;
        try {
            std::rethrow_exception(e);
        } catch (const boost::system::system_error& err) {
            if (err.code() != asio::error::operation_aborted) log::error(kTarget, "{} failed: {}", name, err.what());
        } catch (const std::exception& err) {
            log::error(kTarget, "{} failed: {}", name, err.what());
        } catch (...) {
            log::error(kTarget, "{} failed", name);
        }
    });
}

// An empty `work_` marks a shutdown that has already begun. Stopping io_ abandons tasks that are
// still suspended instead of waiting for them. A worker must not call this, as it would have to
// join itself.
void Runtime::shutdown() {
    if (!work_) return;
    work_.reset();
    io_.stop();
    for (auto& t : workers_) {
        if (t.joinable()) t.join();
    }
    blocking_.stop();
    blocking_.join();
}

namespace {
std::mutex g_poster_mutex;
std::function<void(std::function<void()>)> g_poster;
}  // namespace

void set_main_thread_poster(std::function<void(std::function<void()>)> poster) {
    std::lock_guard lock(g_poster_mutex);
    g_poster = std::move(poster);
}

void post_to_main(std::function<void()> fn) {
    std::function<void(std::function<void()>)> poster;
    {
        std::lock_guard lock(g_poster_mutex);
        // The copy is called outside the lock, so a poster may itself post work or install another
        // poster without deadlocking.
        poster = g_poster;
    }
    if (poster) {
        poster(std::move(fn));
    } else {
        fn();
    }
}

}  // namespace platform::async
