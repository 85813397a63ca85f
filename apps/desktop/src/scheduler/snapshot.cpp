/*
 * Turns the engine's activities into the plain views sent to pages. The public overload for an
 * activity calls the others for its schedule, state and target, and every duration goes through
 * `seconds_of`.
 */
#include "scheduler/snapshot.hpp"

namespace zeduv_lib::scheduler {

// For example, 1 s and 500,000,000 ns give 1.5.
double seconds_of(metrona::Duration d) {
    return static_cast<double>(d.secs()) + static_cast<double>(d.subsec_nanos()) / 1e9;
}

ActivityStateView view_of(const metrona::ActivityState& state) {
    using Kind = metrona::ActivityState::Kind;
    switch (state.kind()) {
        case Kind::Idle: return StateIdle{};
        case Kind::Running: return StateRunning{};
        case Kind::Snoozed: return StateSnoozed{seconds_of(state.delay())};
        case Kind::Disabled:
            // Recurses into the held state: disabled while snoozed for 90 s becomes
            // `StateDisabled` around `StateSnoozed{90.0}`. With no held state, idle stands in, so
            // the pointer is never null here.
            return StateDisabled{
                std::make_shared<ActivityStateView>(state.held() ? view_of(*state.held()) : StateIdle{})};
        case Kind::Completed: return StateCompleted{};
        case Kind::Gc: return StateGc{};
    }
    // Reached only by a kind the switch does not list, which then reads as idle.
    return StateIdle{};
}

namespace {

ActivityScheduleView view_of(const metrona::ActivitySchedule& schedule) {
    if (const auto* fixed = std::get_if<metrona::FixedInterval>(&schedule))
        return ScheduleFixed{seconds_of(fixed->duration)};
    if (const auto* random = std::get_if<metrona::RandomInterval>(&schedule))
        return ScheduleRandom{seconds_of(random->min), seconds_of(random->max)};
    // `std::get` throws if the schedule is none of the three kinds.
    return ScheduleDate{metrona::to_string(std::get<metrona::Scheduled>(schedule).date)};
}

ActivationTargetView view_of(const metrona::ActivationTarget& target) {
    if (const auto* secs = std::get_if<metrona::Secs>(&target)) return TargetSecs{seconds_of(secs->duration)};
    return TargetDate{metrona::to_string(std::get<metrona::Date>(target).date)};
}

}  // namespace

ActivityView view_of(const metrona::Activity<Ritual>& a) {
    // Initialised by position, so this order must match the members of `ActivityView`.
    return ActivityView{a.id,
                        view_of(a.schedule),
                        view_of(a.state),
                        seconds_of(a.elapsed),
                        view_of(a.activation_target),
                        a.last_run_at ? std::optional<std::string>(metrona::to_string(*a.last_run_at)) : std::nullopt,
                        metrona::to_string(a.created_at)};
}

}  // namespace zeduv_lib::scheduler
