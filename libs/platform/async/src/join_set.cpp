/*
 * Runs each task on the strand held in its entry and keeps a table of the live ones in a state
 * shared with their completion handlers. A task that ends posts finish(), which drops its entry
 * and, once the table is empty, wakes the joiners. abort_all() only requests cancellation;
 * join_all() is what waits until the entries are gone.
 */
#include "platform/async/join_set.hpp"

#include "platform/log/log.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>

#include <exception>
#include <vector>

namespace platform::async {

namespace asio = boost::asio;
constexpr std::string_view kTarget = "platform::async::join_set";

JoinSet::JoinSet(asio::any_io_executor ex) : ex_(std::move(ex)), state_(std::make_shared<State>()) {}

// Does not wait: the tasks unwind later, while their handlers' shared pointer keeps the state
// alive.
JoinSet::~JoinSet() { abort_all(); }

void JoinSet::spawn(asio::awaitable<void> task) {
    auto entry = std::make_shared<Task>(ex_);
    std::uint64_t id;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->next_id++;
        // Registered before the start, so that finish() finds the entry however soon the task
        // ends.
        state_->tasks.emplace(id, entry);
    }
    // The completion handler is bound to the task's cancellation signal, so the task entry
    // (which owns the signal) is dropped only afterwards, from a separate turn of its strand.
    asio::co_spawn(entry->strand, std::move(task),
                   asio::bind_cancellation_slot(entry->signal.slot(),
                                                [state = state_, id, strand = entry->strand](std::exception_ptr e) {
                                                    if (e) {
                                                        try {
                                                            std::rethrow_exception(e);
                                                        } catch (const boost::system::system_error& err) {
                                                            // Cancellation is the expected outcome of
                                                            // abort_all(), so it is not logged as a failure.
                                                            if (err.code() != asio::error::operation_aborted)
                                                                log::error(kTarget, "task failed: {}", err.what());
                                                        } catch (const std::exception& err) {
                                                            log::error(kTarget, "task failed: {}", err.what());
                                                        } catch (...) {
                                                            log::error(kTarget, "task failed");
                                                        }
                                                    }
                                                    asio::post(strand, [state, id] { finish(*state, id); });
                                                }));
}

void JoinSet::finish(State& state, std::uint64_t id) {
    std::unique_lock lock(state.mutex);
    state.tasks.erase(id);
    // Joiners wait for the whole set, so only the task that empties the table wakes them.
    if (!state.tasks.empty()) return;
    std::vector<detail::Parked<>::Waiter> joiners;
    while (auto h = state.joiners.pop_front()) joiners.push_back(std::move(*h));
    lock.unlock();
    for (auto& h : joiners) detail::Parked<>::complete(std::move(h), {});
}

void JoinSet::abort_all() {
    std::vector<std::shared_ptr<Task>> tasks;
    {
        std::lock_guard lock(state_->mutex);
        // Copied so that the mutex is free during dispatch, which may emit the signal inline when
        // already on that strand. The pointers also keep each signal alive should its entry be
        // erased first.
        for (auto& [id, task] : state_->tasks) tasks.push_back(task);
    }
    // A cancellation signal may only be emitted where its task runs: on the task's strand.
    for (auto& task : tasks) {
        asio::dispatch(task->strand, [task] { task->signal.emit(asio::cancellation_type::terminal); });
    }
}

std::size_t JoinSet::size() const {
    std::lock_guard lock(state_->mutex);
    // A task that has ended still counts until its posted finish() has run.
    return state_->tasks.size();
}

asio::awaitable<void> JoinSet::join_all() {
    auto state = state_;
    // Named rather than a temporary inside co_await: g++ 12 can destroy such temporaries twice.
    auto wait = asio::async_initiate<const asio::use_awaitable_t<>, void(detail::error_code)>(
        [state](auto handler) {
            std::unique_lock lock(state->mutex);
            // Decided under the mutex that finish() takes, so the last task cannot leave between
            // this test and the parking. An empty set is completed right here, since no finish()
            // would come to wake the joiner.
            if (state->tasks.empty()) {
                lock.unlock();
                detail::Parked<>::complete_now(std::move(handler), {});
                return;
            }
            state->joiners.park(std::move(handler), state->mutex, state);
        },
        asio::use_awaitable);
    // Throws operation_aborted if the wait is cancelled.
    co_await std::move(wait);
}

}  // namespace platform::async
