#pragma once
// The engine as its owner uses it. `Metrona` is the engine before it runs (register the activities
// on it), `RunningMetrona` after `run`: the driver sleeps until the earliest activity comes due
// (or a command moves a due time), then counts time, and hands each activity that came due to the
// owner over the due channel, with a one-shot channel for the owner's acknowledgement.

#include "metrona/activity.hpp"
#include "metrona/scheduler.hpp"

#include "platform/async/cancellation.hpp"
#include "platform/async/channel.hpp"
#include "platform/async/join_set.hpp"
#include "platform/async/oneshot.hpp"
#include "platform/async/timeout.hpp"
#include "platform/async/watch.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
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

// When each activity that counts time comes due, as the driver last saw it (see NextDue).
template <class T>
using DueTimes = std::vector<NextDue<T>>;

class ScheduleDriver {
public:
    // The driver looks at the activities when the earliest one comes due and when a command may
    // have moved a due time. Wall-clock dates are waited for on the monotonic clock, which stands
    // still while the machine sleeps: while one is pending the driver also looks `recheck` after
    // its last look, which catches clock changes and a machine that slept past a date.
    ScheduleDriver(std::size_t capacity, Duration recheck) : capacity_(capacity), recheck_(recheck) {}

    std::size_t capacity() const { return capacity_; }
    // The driver's own cancellation token; nothing in the engine cancels it. On cancellation the
    // driver gives running deliveries 5 s to finish, aborts the rest and ends.
    pa::CancellationToken token() const { return token_; }
    std::optional<TaskHandle> task() const { return task_; }

    static constexpr std::chrono::seconds kShutdownGrace{5};
    // How long a cancelled driver waits for running deliveries (tests shorten it).
    void set_shutdown_grace(std::chrono::steady_clock::duration grace) { grace_ = grace; }
    // The shortest time between two looks, so that an activity due again at once after every
    // answer cannot keep the driver spinning.
    static constexpr std::chrono::milliseconds kMinimumGap{20};

private:
    template <class U>
    friend class Metrona;
    std::size_t capacity_;
    Duration recheck_;
    std::chrono::steady_clock::duration grace_ = kShutdownGrace;
    pa::CancellationToken token_;
    std::optional<TaskHandle> task_;
};

template <class T>
class RunningMetrona : public WithScheduler<T> {
public:
    RunningMetrona(Scheduler<T> scheduler, ScheduleDriver driver, pa::WatchReceiver<DueTimes<T>> due_times)
        : WithScheduler<T>(std::move(scheduler)), driver_(std::move(driver)), due_times_(std::move(due_times)) {}
    const ScheduleDriver& driver() const { return driver_; }

    // Notices of the due times: the list changes whenever a due time moves by a millisecond or
    // more, or an activity starts or stops counting time. Ends when the driver ends.
    pa::WatchReceiver<DueTimes<T>> due_times() const { return due_times_; }
    // Makes the driver look at the activities now (see Scheduler::nudge).
    void nudge() { this->scheduler_.nudge(); }

private:
    ScheduleDriver driver_;
    pa::WatchReceiver<DueTimes<T>> due_times_;
};

template <class T>
class Metrona : public WithScheduler<T> {
public:
    Metrona(Scheduler<T> scheduler, ScheduleDriver driver)
        : WithScheduler<T>(std::move(scheduler)), driver_(std::move(driver)) {}

    ScheduleDriver& driver() { return driver_; }

    // Starts the driver beside the actor: it looks at the activities at once, and then whenever
    // one comes due, a command may have moved a due time, or (while a date is pending) the
    // re-check period has passed. Returns the running engine and the due channel.
    std::pair<RunningMetrona<T>, pa::Receiver<Due<T>>> run() && {
        const asio::any_io_executor executor = this->scheduler_.executor();
        auto [due_tx, due_rx] = pa::channel<Due<T>>(driver_.capacity_);
        pa::WatchSender<DueTimes<T>> notices{DueTimes<T>{}};
        pa::WatchReceiver<DueTimes<T>> watching = notices.subscribe();
        TaskHandle handle;
        asio::co_spawn(executor,
                       drive(driver_.recheck_.to_chrono(), driver_.token_, driver_.grace_, this->scheduler_,
                             std::move(due_tx), std::move(notices)),
                       [handle](std::exception_ptr) mutable { handle.mark_finished(); });
        driver_.task_ = handle;
        return {RunningMetrona<T>(std::move(this->scheduler_), std::move(driver_), std::move(watching)),
                std::move(due_rx)};
    }

private:
    // Two lists of due times differ when an activity joined or left, or a moment moved by a
    // millisecond or more (dates are converted afresh at every look, so they jitter a little).
    static bool moved(const DueTimes<T>& a, const DueTimes<T>& b) {
        if (a.size() != b.size()) return true;
        for (const auto& x : a) {
            const auto same = std::find_if(b.begin(), b.end(), [&](const NextDue<T>& y) { return y.id == x.id; });
            if (same == b.end()) return true;
            const auto gap = x.at > same->at ? x.at - same->at : same->at - x.at;
            if (gap >= std::chrono::milliseconds(1)) return true;
        }
        return false;
    }

    // Each look counts time, starts one delivery per due activity and arms one timer for the
    // earliest due time (or the re-check, while a date is pending); with nothing counting it arms
    // none. A nudge or the cancellation ends the wait early. Finished deliveries leave the set by
    // themselves.
    static asio::awaitable<void> drive(std::chrono::nanoseconds recheck, pa::CancellationToken token,
                                       std::chrono::steady_clock::duration grace, Scheduler<T> scheduler,
                                       pa::Sender<Due<T>> due, pa::WatchSender<DueTimes<T>> notices) {
        using namespace boost::asio::experimental::awaitable_operators;
        const auto executor = co_await asio::this_coro::executor;
        pa::JoinSet deliveries(executor);
        pa::WatchReceiver<std::uint64_t> nudges = scheduler.nudges();
        asio::steady_timer timer(executor);
        DueTimes<T> published;
        std::optional<std::chrono::steady_clock::time_point> last_look;
        for (;;) {
            if (last_look) {
                const auto gap_ends = *last_look + ScheduleDriver::kMinimumGap;
                if (std::chrono::steady_clock::now() < gap_ends) {
                    timer.expires_at(gap_ends);
                    auto rested = co_await (token.cancelled() || timer.async_wait(asio::use_awaitable));
                    if (rested.index() == 0) break;
                }
            }
            last_look = std::chrono::steady_clock::now();
            // Nudges from here on lead to another look.
            nudges.borrow_and_update();
            co_await scheduler.tick();
            std::vector<T> claimed = co_await scheduler.claim_due();
            for (T& id : claimed) deliveries.spawn(deliver(std::move(id), scheduler, due));
            Upcoming<T> upcoming = co_await scheduler.due_times();
            std::chrono::nanoseconds wait = std::chrono::nanoseconds::max();
            for (const auto& next : upcoming.due) {
                const auto until = next.at > upcoming.now ? next.at - upcoming.now : Instant::duration::zero();
                wait = std::min(wait, std::chrono::duration_cast<std::chrono::nanoseconds>(until));
                if (next.dated) wait = std::min(wait, recheck);
            }
            if (moved(upcoming.due, published)) {
                published = upcoming.due;
                notices.send(std::move(upcoming.due));
            }
            if (wait == std::chrono::nanoseconds::max()) timer.expires_at(std::chrono::steady_clock::time_point::max());
            else timer.expires_after(wait);
            auto woke = co_await (token.cancelled() || timer.async_wait(asio::use_awaitable) || nudges.changed());
            if (woke.index() == 0) break;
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
Metrona<T> make_metrona(asio::any_io_executor executor, SharedClock clock, std::size_t capacity, Duration recheck) {
    return Metrona<T>(spawn_scheduler<T>(executor, capacity, std::move(clock)), ScheduleDriver(capacity, recheck));
}

}  // namespace metrona
