#pragma once
// The scheduler actor: one task owns every activity and changes them only in answer to commands
// that arrive over one bounded channel, one at a time in the order sent. `Scheduler` is the cheap
// handle whose operations each send one command (and, for some, wait for the reply). Every
// command that can move a due time also nudges the driver, so that it looks again at once.

#include "metrona/activity.hpp"

#include "platform/async/cancellation.hpp"
#include "platform/async/channel.hpp"
#include "platform/async/oneshot.hpp"
#include "platform/async/watch.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace metrona {

namespace asio = boost::asio;
namespace pa = platform::async;

namespace detail {
// A fair coin from the per-thread generator.
bool coin_flip();
}  // namespace detail

// Tells when a task has ended; copies share it. Nothing in the engine waits on it; tests do.
class TaskHandle {
public:
    void mark_finished() { done_.cancel(); }
    bool finished() const { return done_.is_cancelled(); }
    asio::awaitable<void> join() const { return done_.cancelled(); }

private:
    pa::CancellationToken done_;
};

// When an activity that counts time next comes due, on the clock's monotonic scale: for a Secs
// target the moment its counted time reaches the target, for a Date target the wall-clock
// distance to the date from now. A moment already past means due now.
template <class T>
struct NextDue {
    T id;
    Instant at;
    // A Date target: the moment moves when the wall clock jumps or the machine sleeps.
    bool dated = false;
    friend bool operator==(const NextDue&, const NextDue&) = default;
};

// The next due moments of every Idle or Snoozed activity, with the clock's reading they were
// taken at.
template <class T>
struct Upcoming {
    Instant now;
    std::vector<NextDue<T>> due;
};

// ---- commands ----

template <class T>
struct Command {
    struct Register {
        ActivitySpec<T> spec;
        pa::OneShotSender<std::expected<void, SchedulerError>> reply;
    };
    struct RegisterMany {
        std::vector<ActivitySpec<T>> specs;
        pa::OneShotSender<std::expected<void, SchedulerError>> reply;
    };
    struct Reset {
        ActivitySpec<T> spec;
    };
    struct ResetMany {
        std::vector<ActivitySpec<T>> specs;
    };
    struct Tick {};
    struct SetEnabled {
        T id;
        bool enabled;
    };
    struct ClaimDue {
        pa::OneShotSender<std::vector<T>> reply;
    };
    struct Trigger {
        T id;
    };
    struct Finish {
        T id;
        AckMessage ack;
    };
    struct Snapshot {
        pa::OneShotSender<std::vector<Activity<T>>> reply;
    };
    struct DueTimes {
        pa::OneShotSender<Upcoming<T>> reply;
    };
    std::variant<Register, RegisterMany, Reset, ResetMany, Tick, SetEnabled, ClaimDue, Trigger, Finish, Snapshot,
                 DueTimes>
        op;
};

// ---- the actor ----

// The activity map and what each command does to it. The actor task runs it; it can also be
// driven directly, one call per command.
template <class T>
class SchedulerActor {
public:
    explicit SchedulerActor(SharedClock clock) : clock_(std::move(clock)) {}

    std::expected<void, SchedulerError> register_one(const ActivitySpec<T>& spec) {
        if (activities_.contains(spec.id)) return std::unexpected(SchedulerError::ActivityAlreadyRegistered);
        activities_.emplace(spec.id, Activity<T>::fresh(spec, clock_));
        return {};
    }

    // Registers in order up to the first id already held; that one and the rest are discarded.
    std::expected<void, SchedulerError> register_many(const std::vector<ActivitySpec<T>>& specs) {
        for (const auto& spec : specs) {
            if (auto r = register_one(spec); !r) return r;
        }
        return {};
    }

    // A fresh record for the spec, replacing any under the same id.
    void reset(const ActivitySpec<T>& spec) { activities_.insert_or_assign(spec.id, Activity<T>::fresh(spec, clock_)); }
    void reset_many(const std::vector<ActivitySpec<T>>& specs) {
        for (const auto& spec : specs) reset(spec);
    }

    // Counts the time since the last tick for Idle and Snoozed activities, and removes disabled
    // one-shots whose date has passed and anything marked for removal.
    void tick() {
        count_time();
        for (auto it = activities_.begin(); it != activities_.end();) {
            Activity<T>& a = it->second;
            const bool disabled_one_shot_passed = std::holds_alternative<Scheduled>(a.schedule) &&
                                                  a.state.kind() == ActivityState::Kind::Disabled && a.target_reached();
            if (disabled_one_shot_passed) a.state = ActivityState::gc();
            if (disabled_one_shot_passed || a.state.kind() == ActivityState::Kind::Gc) it = activities_.erase(it);
            else ++it;
        }
    }

    void set_enabled(const T& id, bool enabled) {
        auto it = activities_.find(id);
        if (it == activities_.end()) return;
        count_time();
        ActivityState& state = it->second.state;
        const bool is_disabled = state.kind() == ActivityState::Kind::Disabled;
        if (!enabled && !is_disabled) state = ActivityState::disabled(state);
        if (enabled && is_disabled) state = ActivityState(*state.held());
    }

    // Marks every due activity Running (counting nothing) and lists their ids.
    std::vector<T> claim_due() {
        count_time();
        std::vector<T> due;
        for (auto& [id, a] : activities_) {
            if (!a.is_due()) continue;
            a.state = ActivityState::running();
            a.elapsed = Duration();
            due.push_back(id);
        }
        return due;
    }

    // Makes the target reached now, leaving the state as it is.
    void trigger(const T& id) {
        auto it = activities_.find(id);
        if (it == activities_.end()) return;
        Activity<T>& a = it->second;
        if (std::holds_alternative<Date>(a.activation_target)) a.activation_target = Date{clock_->now_utc()};
        else a.activation_target = Secs{Duration()};
    }

    // The owner's answer: Snoozed with a delay; otherwise the next target from the schedule, or,
    // for a one-shot, completion and removal.
    void finish(const T& id, const AckMessage& ack) {
        auto it = activities_.find(id);
        if (it == activities_.end()) return;
        count_time();
        Activity<T>& a = it->second;
        if (!ack.retry_after && std::holds_alternative<Scheduled>(a.schedule)) {
            a.state = ActivityState::completed();
            activities_.erase(it);
            return;
        }
        if (ack.retry_after) {
            a.activation_target = Secs{*ack.retry_after};
            a.state = ActivityState::snoozed(*ack.retry_after);
        } else {
            a.activation_target = target_of(a.schedule);
            a.state = ActivityState::idle();
        }
        a.last_run_at = clock_->now_utc();
        a.elapsed = Duration();
    }

    // Copies of every activity, with their time counted up to now.
    std::vector<Activity<T>> snapshot() {
        count_time();
        std::vector<Activity<T>> out;
        out.reserve(activities_.size());
        for (const auto& [id, a] : activities_) out.push_back(a);
        return out;
    }

    // When each Idle or Snoozed activity comes due, in map order.
    Upcoming<T> due_times() const {
        Upcoming<T> out{clock_->now(), {}};
        const UtcTime now_utc = clock_->now_utc();
        for (const auto& [id, a] : activities_) {
            if (!a.state.counts_time()) continue;
            if (const auto* secs = std::get_if<Secs>(&a.activation_target)) {
                // Counted up to the last tick, so the moment does not move while it counts.
                out.due.push_back({id, later_by(a.last_tick, secs->duration - a.elapsed), false});
            } else {
                const UtcTime date = std::get<Date>(a.activation_target).date;
                out.due.push_back(
                    {id, date <= now_utc ? out.now : later_by(out.now, Duration::from(date - now_utc)), true});
            }
        }
        return out;
    }

    void execute(Command<T>&& command) {
        std::visit(
            [this](auto&& c) {
                using C = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<C, typename Command<T>::Register>) c.reply.send(register_one(c.spec));
                else if constexpr (std::is_same_v<C, typename Command<T>::RegisterMany>)
                    c.reply.send(register_many(c.specs));
                else if constexpr (std::is_same_v<C, typename Command<T>::Reset>) reset(c.spec);
                else if constexpr (std::is_same_v<C, typename Command<T>::ResetMany>) reset_many(c.specs);
                else if constexpr (std::is_same_v<C, typename Command<T>::Tick>) tick();
                else if constexpr (std::is_same_v<C, typename Command<T>::SetEnabled>) set_enabled(c.id, c.enabled);
                else if constexpr (std::is_same_v<C, typename Command<T>::ClaimDue>) c.reply.send(claim_due());
                else if constexpr (std::is_same_v<C, typename Command<T>::Trigger>) trigger(c.id);
                else if constexpr (std::is_same_v<C, typename Command<T>::Finish>) finish(c.id, c.ack);
                else if constexpr (std::is_same_v<C, typename Command<T>::Snapshot>) c.reply.send(snapshot());
                else c.reply.send(due_times());
            },
            std::move(command.op));
    }

    // Executes commands until the channel ends or the token is cancelled. When a command and the
    // cancellation are both there, a coin decides which is looked at first.
    static asio::awaitable<void> run(SchedulerActor actor, pa::Receiver<Command<T>> commands,
                                     pa::CancellationToken token) {
        for (;;) {
            std::optional<Command<T>> command = co_await commands.recv();
            if (!command) break;
            if (token.is_cancelled() && detail::coin_flip()) break;
            actor.execute(std::move(*command));
        }
        // Dropping the receiver drops the queued commands with their reply channels.
    }

private:
    // Adds the time since each activity's last reading to those that count time. Done before
    // every change of state, so a change splits the counted time at its moment however long ago
    // the last tick was.
    void count_time() {
        for (auto& [id, a] : activities_) {
            const Instant now = clock_->now();
            const Duration delta = since(now, a.last_tick);
            a.last_tick = now;
            if (a.state.counts_time()) a.elapsed += delta;
        }
    }

    SharedClock clock_;
    std::unordered_map<T, Activity<T>> activities_;
};

// ---- the handle ----

template <class T>
class Scheduler {
public:
    Scheduler(pa::Sender<Command<T>> sender, pa::CancellationToken token, asio::any_io_executor executor)
        : shared_(std::make_shared<Shared>(std::move(sender), std::move(token), std::move(executor))) {}

    asio::awaitable<std::expected<void, SchedulerError>> register_one(ActivitySpec<T> spec) {
        auto [tx, rx] = pa::oneshot<std::expected<void, SchedulerError>>();
        Command<T> command{typename Command<T>::Register{std::move(spec), std::move(tx)}};
        co_await send(std::move(command));
        nudge();
        auto reply = co_await rx.recv();
        co_return reply ? *reply : std::unexpected(SchedulerError::ActorStopped);
    }
    asio::awaitable<std::expected<void, SchedulerError>> register_many(std::vector<ActivitySpec<T>> specs) {
        auto [tx, rx] = pa::oneshot<std::expected<void, SchedulerError>>();
        Command<T> command{typename Command<T>::RegisterMany{std::move(specs), std::move(tx)}};
        co_await send(std::move(command));
        nudge();
        auto reply = co_await rx.recv();
        co_return reply ? *reply : std::unexpected(SchedulerError::ActorStopped);
    }
    asio::awaitable<void> reset(ActivitySpec<T> spec) {
        Command<T> command{typename Command<T>::Reset{std::move(spec)}};
        co_await send(std::move(command));
        nudge();
    }
    asio::awaitable<void> reset_many(std::vector<ActivitySpec<T>> specs) {
        Command<T> command{typename Command<T>::ResetMany{std::move(specs)}};
        co_await send(std::move(command));
        nudge();
    }
    asio::awaitable<void> tick() {
        Command<T> command{typename Command<T>::Tick{}};
        co_await send(std::move(command));
    }
    asio::awaitable<void> set_enabled(T id, bool enabled) {
        Command<T> command{typename Command<T>::SetEnabled{std::move(id), enabled}};
        co_await send(std::move(command));
        nudge();
    }
    // The ids claimed as due; empty when the actor is gone.
    asio::awaitable<std::vector<T>> claim_due() {
        auto [tx, rx] = pa::oneshot<std::vector<T>>();
        Command<T> command{typename Command<T>::ClaimDue{std::move(tx)}};
        co_await send(std::move(command));
        auto reply = co_await rx.recv();
        co_return reply ? std::move(*reply) : std::vector<T>{};
    }
    asio::awaitable<void> trigger(T id) {
        Command<T> command{typename Command<T>::Trigger{std::move(id)}};
        co_await send(std::move(command));
        nudge();
    }
    asio::awaitable<void> finish(T id, AckMessage ack) {
        Command<T> command{typename Command<T>::Finish{std::move(id), std::move(ack)}};
        co_await send(std::move(command));
        nudge();
    }
    // Copies of every activity; empty when the actor is gone.
    asio::awaitable<std::vector<Activity<T>>> snapshot() {
        auto [tx, rx] = pa::oneshot<std::vector<Activity<T>>>();
        Command<T> command{typename Command<T>::Snapshot{std::move(tx)}};
        co_await send(std::move(command));
        auto reply = co_await rx.recv();
        co_return reply ? std::move(*reply) : std::vector<Activity<T>>{};
    }
    // When each activity that counts time comes due; nothing when the actor is gone.
    asio::awaitable<Upcoming<T>> due_times() {
        auto [tx, rx] = pa::oneshot<Upcoming<T>>();
        Command<T> command{typename Command<T>::DueTimes{std::move(tx)}};
        co_await send(std::move(command));
        auto reply = co_await rx.recv();
        co_return reply ? std::move(*reply) : Upcoming<T>{};
    }

    // Asks the driver to look at the activities again now: after a command that can move a due
    // time (the operations above do it themselves), or after the clocks moved in a way no timer
    // sees. The driver's next look comes after every command sent before the nudge.
    void nudge() { shared_->changes.send(0); }
    // Changes whenever the driver is nudged.
    pa::WatchReceiver<std::uint64_t> nudges() const { return shared_->changes.subscribe(); }

    // Where the actor runs; the driver runs there too.
    const asio::any_io_executor& executor() const { return shared_->executor; }
    // The actor's cancellation token; nothing in the engine cancels it.
    pa::CancellationToken token() const { return shared_->token; }
    // The actor task's handle, once it was started.
    std::optional<TaskHandle> actor_task() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->actor;
    }
    void set_actor_task(TaskHandle handle) {
        std::lock_guard lock(shared_->mutex);
        shared_->actor = std::move(handle);
    }

private:
    struct Shared {
        Shared(pa::Sender<Command<T>> s, pa::CancellationToken t, asio::any_io_executor e)
            : sender(std::move(s)), token(std::move(t)), executor(std::move(e)) {}
        pa::Sender<Command<T>> sender;
        pa::CancellationToken token;
        asio::any_io_executor executor;
        mutable std::mutex mutex;
        std::optional<TaskHandle> actor;
        pa::WatchSender<std::uint64_t> changes{0};
    };

    // Waits while the channel is full; a failed send (the actor is gone) is ignored. (Commands are
    // built as named values before they are awaited on: g++ 12 can destroy a temporary twice when
    // it lives across a co_await.)
    asio::awaitable<void> send(Command<T> command) { co_await shared_->sender.send(std::move(command)); }

    std::shared_ptr<Shared> shared_;
};

// Starts the actor on `executor` with room for `capacity` queued commands, and returns its handle.
template <class T>
Scheduler<T> spawn_scheduler(asio::any_io_executor executor, std::size_t capacity, SharedClock clock) {
    auto [sender, receiver] = pa::channel<Command<T>>(capacity);
    pa::CancellationToken token;
    // A cancelled actor stops at its next wait, also when no command comes.
    token.on_cancel([closer = receiver.closer()] { closer.close(); });
    Scheduler<T> scheduler(std::move(sender), token, executor);
    TaskHandle handle;
    asio::co_spawn(executor, SchedulerActor<T>::run(SchedulerActor<T>(std::move(clock)), std::move(receiver), token),
                   [handle](std::exception_ptr) mutable { handle.mark_finished(); });
    scheduler.set_actor_task(handle);
    return scheduler;
}

}  // namespace metrona
