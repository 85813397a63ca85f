#pragma once
// What the engine keeps: activities, their schedules and targets, the states they pass through,
// the clock they count time by, the owner's acknowledgement and the engine's errors.

#include "metrona/time.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

namespace metrona {

// ---- schedules and targets ----

// Due each time `duration` of counted time has passed since registration or the last run.
struct FixedInterval {
    Duration duration;
    friend bool operator==(const FixedInterval&, const FixedInterval&) = default;
};
// Like FixedInterval, with the period drawn anew from [min, max) for every run.
struct RandomInterval {
    Duration min;
    Duration max;
    friend bool operator==(const RandomInterval&, const RandomInterval&) = default;
};
// Due once, when the wall clock reaches `date`.
struct Scheduled {
    UtcTime date;
    friend bool operator==(const Scheduled&, const Scheduled&) = default;
};

struct ActivitySchedule : std::variant<FixedInterval, RandomInterval, Scheduled> {
    using variant::variant;
};

// "FixedInterval { duration: 1800s }", "RandomInterval { min: 600s, max: 1800s }",
// "Scheduled { date: 2025-03-01T09:30:00Z }".
std::string debug_text(const ActivitySchedule& schedule);

// Due once the activity's counted time reaches `duration`.
struct Secs {
    Duration duration;
    friend bool operator==(const Secs&, const Secs&) = default;
};
// Due once the clock's UTC time reaches `date`.
struct Date {
    UtcTime date;
    friend bool operator==(const Date&, const Date&) = default;
};

struct ActivationTarget : std::variant<Secs, Date> {
    using variant::variant;
};

std::string debug_text(const ActivationTarget& target);

// A period drawn uniformly from [min, max) at nanosecond resolution; `min` must be below `max`.
Duration draw(Duration min, Duration max);

// The next target of a schedule: Secs of the interval (a fresh draw for RandomInterval), or Date.
ActivationTarget target_of(const ActivitySchedule& schedule);

// ---- states ----

class ActivityState {
public:
    enum class Kind { Idle, Running, Snoozed, Disabled, Completed, Gc };

    static ActivityState idle() { return ActivityState(Kind::Idle); }
    static ActivityState running() { return ActivityState(Kind::Running); }
    static ActivityState snoozed(Duration delay) {
        ActivityState s(Kind::Snoozed);
        s.delay_ = delay;
        return s;
    }
    // Switched off, holding the state to return to.
    static ActivityState disabled(const ActivityState& held) {
        ActivityState s(Kind::Disabled);
        s.held_ = std::make_unique<ActivityState>(held);
        return s;
    }
    static ActivityState completed() { return ActivityState(Kind::Completed); }
    static ActivityState gc() { return ActivityState(Kind::Gc); }

    ActivityState() = default;
    // Copies are deep: a copy of Disabled holds its own copy of the held state.
    ActivityState(const ActivityState& o)
        : kind_(o.kind_), delay_(o.delay_), held_(o.held_ ? std::make_unique<ActivityState>(*o.held_) : nullptr) {}
    ActivityState& operator=(const ActivityState& o) {
        if (this != &o) *this = ActivityState(o);
        return *this;
    }
    ActivityState(ActivityState&&) noexcept = default;
    ActivityState& operator=(ActivityState&&) noexcept = default;

    Kind kind() const { return kind_; }
    // Snoozed: the retry delay.
    Duration delay() const { return delay_; }
    // Disabled: the state it goes back to when switched on.
    const ActivityState* held() const { return held_.get(); }
    // Idle and Snoozed count time and can come due.
    bool counts_time() const { return kind_ == Kind::Idle || kind_ == Kind::Snoozed; }

    friend bool operator==(const ActivityState& a, const ActivityState& b) {
        if (a.kind_ != b.kind_ || a.delay_ != b.delay_) return false;
        if (!a.held_ || !b.held_) return a.held_ == b.held_;
        return *a.held_ == *b.held_;
    }

private:
    explicit ActivityState(Kind k) : kind_(k) {}
    Kind kind_ = Kind::Idle;
    Duration delay_{};
    std::unique_ptr<ActivityState> held_;
};

// "Idle", "Running", "Snoozed(60s)", "Disabled(Snoozed(60s))", "Completed", "Gc".
std::string debug_text(const ActivityState& state);

// ---- the clock ----

// The engine's only source of time, shared by every task of the engine: callable from any thread.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::string debug_text() const = 0;
    // The monotonic clock (stands still while the machine sleeps).
    virtual Instant now() const = 0;
    virtual UtcTime now_utc() const = 0;
};
using SharedClock = std::shared_ptr<const Clock>;

// The system's clocks: `steady_clock` (CLOCK_MONOTONIC, which counts no time in suspend) and the
// wall clock in UTC.
class SystemClock : public Clock {
public:
    std::string debug_text() const override { return "SystemClock"; }
    Instant now() const override { return std::chrono::steady_clock::now(); }
    UtcTime now_utc() const override {
        return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    }
};

// ---- specs, acknowledgements, errors ----

template <class T>
struct ActivitySpec {
    ActivitySchedule schedule;
    T id;
    friend bool operator==(const ActivitySpec&, const ActivitySpec&) = default;
};

// The owner's answer to a due activity: done (no delay), or due again after `retry_after`.
struct AckMessage {
    std::optional<Duration> retry_after;
    friend bool operator==(const AckMessage&, const AckMessage&) = default;
};

enum class ActivitySpecError {
    // A RandomInterval whose `min` is not below its `max`.
    IntervalRangeOverflow,
};
enum class SchedulerError {
    // A registration named an id the engine already holds.
    ActivityAlreadyRegistered,
    // The engine stopped before it answered a registration (does not occur while it runs).
    ActorStopped,
};

std::string_view debug_text(ActivitySpecError e);
std::string_view debug_text(SchedulerError e);

// The error of the owner-facing operations.
class MetronaError {
public:
    enum class Case { ActivitySpecError, ScheulerError };

    explicit MetronaError(metrona::ActivitySpecError e) : case_(Case::ActivitySpecError), spec_(e) {}
    explicit MetronaError(metrona::SchedulerError e) : case_(Case::ScheulerError), scheduler_(e) {}

    Case which() const { return case_; }
    // "An error with the validation of the ActivitySpec." or "An error happend in the scheulder."
    std::string_view text() const;
    // "ActivitySpecError(IntervalRangeOverflow)", "ScheulerError(ActivityAlreadyRegistered)".
    std::string debug_text() const;

    friend bool operator==(const MetronaError&, const MetronaError&) = default;

private:
    Case case_;
    metrona::ActivitySpecError spec_{};
    metrona::SchedulerError scheduler_{};
};

// A spec is valid unless its schedule is a RandomInterval with `min` not below `max`.
std::expected<void, ActivitySpecError> validate(const ActivitySchedule& schedule);
template <class T>
std::expected<void, ActivitySpecError> validate(const ActivitySpec<T>& spec) {
    return validate(spec.schedule);
}

// ---- the activity ----

template <class T>
struct Activity {
    ActivationTarget activation_target;
    Duration elapsed;
    Instant last_tick;
    ActivitySchedule schedule;
    T id;
    ActivityState state;
    SharedClock clock;
    UtcTime created_at;
    std::optional<UtcTime> last_run_at;

    // A new record for `spec`: Idle, nothing counted, its target from the schedule.
    static Activity fresh(const ActivitySpec<T>& spec, SharedClock clock) {
        Activity a{target_of(spec.schedule), Duration(), clock->now(),     spec.schedule, spec.id,
                   ActivityState::idle(),    clock,      clock->now_utc(), std::nullopt};
        return a;
    }

    // Secs: the counted time reached the duration. Date: the clock's UTC time is at or after it.
    bool target_reached() const {
        if (const auto* secs = std::get_if<Secs>(&activation_target)) return elapsed >= secs->duration;
        return clock->now_utc() >= std::get<Date>(activation_target).date;
    }
    // Target reached while Idle or Snoozed.
    bool is_due() const { return state.counts_time() && target_reached(); }
};

}  // namespace metrona

template <>
struct fmt::formatter<metrona::ActivitySchedule> : fmt::formatter<std::string_view> {
    auto format(const metrona::ActivitySchedule& s, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(metrona::debug_text(s), ctx);
    }
};

template <>
struct fmt::formatter<metrona::MetronaError> : fmt::formatter<std::string_view> {
    // The display text.
    auto format(const metrona::MetronaError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.text(), ctx);
    }
};
