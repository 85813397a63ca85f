#pragma once
// The engine as its owner uses it. `Metrona` is the engine before it runs (register the activities
// on it), `RunningMetrona` after `run`: the driver ticks the actor once per period and hands each
// activity that comes due to the owner over the due channel, with a one-shot channel for the
// owner's acknowledgement.

#include "metrona/activity.hpp"
#include "metrona/scheduler.hpp"

#include "platform/async/cancellation.hpp"
#include "platform/async/channel.hpp"
#include "platform/async/interval.hpp"
#include "platform/async/join_set.hpp"
#include "platform/async/oneshot.hpp"
#include "platform/async/timeout.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <memory>
#include <utility>

namespace metrona {

// ---- the owner's contract ----

// What the owner calls: specs are validated before anything reaches the actor.
template <class T>
class WithScheduler {
public:
    explicit WithScheduler(Scheduler<T> scheduler) : scheduler_(std::move(scheduler)) {}

    // Registers every spec, or refuses the whole list when one is invalid.
    asio::awaitable<std::expected<void, MetronaError>> register_many(std::vector<ActivitySpec<T>> specs) {
        for (const auto& spec : specs) {
            if (auto valid = validate(spec); !valid) co_return std::unexpected(MetronaError(valid.error()));
        }
        auto registered = co_await scheduler_.register_many(std::move(specs));
        if (!registered) co_return std::unexpected(MetronaError(registered.error()));
        co_return std::expected<void, MetronaError>{};
    }
    // Replaces (or adds) the activity; success means the command is queued.
    asio::awaitable<std::expected<void, MetronaError>> reset(ActivitySpec<T> spec) {
        if (auto valid = validate(spec); !valid) co_return std::unexpected(MetronaError(valid.error()));
        co_await scheduler_.reset(std::move(spec));
        co_return std::expected<void, MetronaError>{};
    }
    asio::awaitable<std::expected<void, MetronaError>> reset_many(std::vector<ActivitySpec<T>> specs) {
        for (const auto& spec : specs) {
            if (auto valid = validate(spec); !valid) co_return std::unexpected(MetronaError(valid.error()));
        }
        co_await scheduler_.reset_many(std::move(specs));
        co_return std::expected<void, MetronaError>{};
    }
    asio::awaitable<std::vector<Activity<T>>> snapshot() { return scheduler_.snapshot(); }

    Scheduler<T>& scheduler() { return scheduler_; }

protected:
    Scheduler<T> scheduler_;
};

// ---- the driver ----

// One activity handed to the owner: answer through `ack`, or drop it to mean done.
template <class T>
struct Due {
    T id;
    pa::OneShotSender<AckMessage> ack;
};

class ScheduleDriver {
public:
    ScheduleDriver(std::size_t capacity, Duration tick) : capacity_(capacity), tick_(tick) {}

    std::size_t capacity() const { return capacity_; }
    Duration tick_period() const { return tick_; }
    // The driver's own cancellation token; nothing in the engine cancels it. On cancellation the
    // driver gives running deliveries 5 s to finish, aborts the rest and ends.
    pa::CancellationToken token() const { return token_; }
    std::optional<TaskHandle> task() const { return task_; }

    static constexpr std::chrono::seconds kShutdownGrace{5};
    // How long a cancelled driver waits for running deliveries (tests shorten it).
    void set_shutdown_grace(std::chrono::steady_clock::duration grace) { grace_ = grace; }

private:
    template <class U>
    friend class Metrona;
    std::size_t capacity_;
    Duration tick_;
    std::chrono::steady_clock::duration grace_ = kShutdownGrace;
    pa::CancellationToken token_;
    std::optional<TaskHandle> task_;
};

template <class T>
class RunningMetrona : public WithScheduler<T> {
public:
    RunningMetrona(Scheduler<T> scheduler, ScheduleDriver driver)
        : WithScheduler<T>(std::move(scheduler)), driver_(std::move(driver)) {}
    const ScheduleDriver& driver() const { return driver_; }

private:
    ScheduleDriver driver_;
};

template <class T>
class Metrona : public WithScheduler<T> {
public:
    Metrona(Scheduler<T> scheduler, ScheduleDriver driver)
        : WithScheduler<T>(std::move(scheduler)), driver_(std::move(driver)) {}

    ScheduleDriver& driver() { return driver_; }

    // Starts the driver beside the actor: the first tick fires at once, then one per period
    // (ticks missed while busy fire back to back). Returns the running engine and the due channel.
    std::pair<RunningMetrona<T>, pa::Receiver<Due<T>>> run() && {
        const asio::any_io_executor executor = this->scheduler_.executor();
        auto [due_tx, due_rx] = pa::channel<Due<T>>(driver_.capacity_);
        pa::Interval interval(executor, driver_.tick_.to_chrono(), pa::MissedTicks::Burst);
        TaskHandle handle;
        asio::co_spawn(executor,
                       drive(std::move(interval), driver_.token_, driver_.grace_, this->scheduler_, std::move(due_tx)),
                       [handle](std::exception_ptr) mutable { handle.mark_finished(); });
        driver_.task_ = handle;
        return {RunningMetrona<T>(std::move(this->scheduler_), std::move(driver_)), std::move(due_rx)};
    }

private:
    // Waits for the tick or the cancellation; on a tick counts time and starts one delivery per
    // due activity. Finished deliveries leave the set by themselves.
    static asio::awaitable<void> drive(pa::Interval interval, pa::CancellationToken token,
                                       std::chrono::steady_clock::duration grace, Scheduler<T> scheduler,
                                       pa::Sender<Due<T>> due) {
        using namespace boost::asio::experimental::awaitable_operators;
        pa::JoinSet deliveries(co_await asio::this_coro::executor);
        for (;;) {
            auto woke = co_await (token.cancelled() || interval.tick());
            if (woke.index() == 0) break;
            co_await scheduler.tick();
            std::vector<T> claimed = co_await scheduler.claim_due();
            for (T& id : claimed) deliveries.spawn(deliver(std::move(id), scheduler, due));
        }
        co_await pa::timeout(grace, deliveries.join_all());
        deliveries.abort_all();
        co_await deliveries.join_all();
    }

    // Hands one due activity to the owner and turns the answer into Finish. A dropped answer
    // channel (or an owner that is gone) means done; an aborted delivery finishes nothing.
    static asio::awaitable<void> deliver(T id, Scheduler<T> scheduler, pa::Sender<Due<T>> due) {
        auto [ack_tx, ack_rx] = pa::oneshot<AckMessage>();
        Due<T> pair{id, std::move(ack_tx)};
        co_await due.send(std::move(pair));
        auto ack = co_await ack_rx.recv();
        if (!ack && ack.error() == pa::RecvError::Cancelled) co_return;
        AckMessage answer = ack ? std::move(*ack) : AckMessage{};
        co_await scheduler.finish(std::move(id), std::move(answer));
    }

    ScheduleDriver driver_;
};

// The engine's handle and a driver, ready to register and run.
template <class T>
Metrona<T> make_metrona(asio::any_io_executor executor, SharedClock clock, std::size_t capacity, Duration tick) {
    return Metrona<T>(spawn_scheduler<T>(executor, capacity, std::move(clock)), ScheduleDriver(capacity, tick));
}

}  // namespace metrona
