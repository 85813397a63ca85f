/*
 * Pairs plain view structs with the JSON descriptions that fix the names pages read. `view_of`
 * fills the activity views from engine values, and a `SchedulerSnapshot` gathers them with the
 * gates and decisions. The names in the descriptions are separate strings: `ScheduleFixed` reaches
 * a page as `FixedInterval`, so renaming the C++ type leaves the page's form alone, while changing
 * the string does not. The state view contains itself through a pointer, which is why its
 * description needs a hand-built case.
 */
#pragma once
// What a page that watches the scheduler receives over its channel, once per interval: the
// engine's activities as views for the pages (durations as fractional seconds, times as RFC 3339
// UTC texts), the gates the due-time decision reads, and the last decisions (records.hpp).

#include "metrona/activity.hpp"
#include "platform/json/describe.hpp"
#include "scheduler/records.hpp"
#include "scheduler/reminder.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zeduv_lib::scheduler {

// ---- schedules ----

struct ScheduleFixed {
    double secs = 0;
};
// The bounds are copied as the engine gives them; nothing here checks that the minimum is not
// above the maximum.
struct ScheduleRandom {
    double min_secs = 0;
    double max_secs = 0;
};
struct ScheduleDate {
    std::string date;
};
// A type of its own rather than an alias, so that it can carry its own description. The inherited
// constructors let `view_of` return an alternative directly. Default-made, it holds the first one,
// a fixed schedule of 0 seconds.
struct ActivityScheduleView : std::variant<ScheduleFixed, ScheduleRandom, ScheduleDate> {
    using variant::variant;
};

// ---- states ----

struct StateIdle {};
struct StateRunning {};
// Holds the delay the engine's state reports, as fractional seconds.
struct StateSnoozed {
    double secs = 0;
};
// Declared ahead because `StateDisabled` refers to it while it in turn holds a `StateDisabled` by
// value; only a pointer can break that circle, as a direct member would have no finite size.
struct ActivityStateView;
// The state held while disabled, to any depth.
struct StateDisabled {
    // Null in a default-made value, though `view_of` fills it. Copies of a view share this node,
    // so a change through one copy shows in the others.
    std::shared_ptr<ActivityStateView> held;
};
struct StateCompleted {};
struct StateGc {};
// Idle has to stay the first alternative: a default-made view is idle, and the fallback for a
// missing held state relies on that.
struct ActivityStateView : std::variant<StateIdle, StateRunning, StateSnoozed, StateDisabled, StateCompleted, StateGc> {
    using variant::variant;
};

// ---- targets ----

struct TargetSecs {
    double secs = 0;
};
struct TargetDate {
    std::string date;
};
struct ActivationTargetView : std::variant<TargetSecs, TargetDate> {
    using variant::variant;
};

// `view_of` fills this by position, so members added or reordered here must be matched there.
struct ActivityView {
    Ritual id;
    ActivityScheduleView schedule;
    ActivityStateView state;
    // Same unit as `TargetSecs`, so the two can be compared: a target of 1200 with 900 elapsed
    // leaves 300 seconds of ticking time.
    double elapsed_secs = 0;
    ActivationTargetView activation_target;
    // Empty when the engine has no last run for the activity.
    std::optional<std::string> last_run_at;
    std::string created_at;
};

// The gate inputs as they are now. Times are RFC 3339 texts in UTC.
struct Gates {
    bool paused = false;
    // Empty while `paused` is true means a pause that lasts until it is resumed.
    std::optional<std::string> paused_until;
    // Kept apart from `paused`, whereas the scheduler's `is_paused` is true for either; a page
    // wanting that answer must look at both.
    bool auto_paused = false;
    bool completed_onboarding = false;
    bool micro_enabled = false;
    bool within_active_hours = false;
    // Empty when no reminder is on screen.
    std::optional<Reminder> on_screen;
};

struct SchedulerSnapshot {
    std::vector<ActivityView> activities;
    Gates gates;
    std::vector<DecisionRecord> decisions;
};

// A duration as seconds with a fraction.
double seconds_of(metrona::Duration d);
ActivityStateView view_of(const metrona::ActivityState& state);
ActivityView view_of(const metrona::Activity<Ritual>& activity);

}  // namespace zeduv_lib::scheduler

namespace platform::json {

// The cases here are records with named fields, so even the single value of a fixed interval sits
// under `secs`.
template <>
inline const auto description<zeduv_lib::scheduler::ActivityScheduleView> =
    variants<zeduv_lib::scheduler::ActivityScheduleView>(
        "ActivityScheduleView", "zeduv_lib::scheduler",
        struct_variant<zeduv_lib::scheduler::ScheduleFixed>("FixedInterval",
                                                            field("secs", &zeduv_lib::scheduler::ScheduleFixed::secs)),
        struct_variant<zeduv_lib::scheduler::ScheduleRandom>(
            "RandomInterval", field("min_secs", &zeduv_lib::scheduler::ScheduleRandom::min_secs),
            field("max_secs", &zeduv_lib::scheduler::ScheduleRandom::max_secs)),
        struct_variant<zeduv_lib::scheduler::ScheduleDate>("Scheduled",
                                                           field("date", &zeduv_lib::scheduler::ScheduleDate::date)));

}  // namespace platform::json

namespace zeduv_lib::scheduler::snapshot_description {
// Disabled carries the held state's view itself, nested to any depth.
inline platform::json::VariantDesc<StateDisabled> disabled_state_variant() {
    using namespace platform::json;
    // Filled in by hand because the payload lies behind a shared pointer instead of being a plain
    // member of the alternative.
    VariantDesc<StateDisabled> d{VariantInfo{"Disabled", "Disabled", {}, VariantShape::Newtype}};
    // Only the function's address is stored, so the description can refer to its own type without
    // being read while it is still being built.
    d.info.payload = &node_of<ActivityStateView>;
    // `alt` must point to a `StateDisabled`, since the cast is unchecked. A missing held state is
    // created as idle on the spot, so the result is never null, but asking for the payload can
    // modify the object.
    d.info.payload_get = [](void* alt) -> void* {
        auto& held = static_cast<StateDisabled*>(alt)->held;
        if (!held) held = std::make_shared<ActivityStateView>();
        return held.get();
    };
    return d;
}
}  // namespace zeduv_lib::scheduler::snapshot_description

namespace platform::json {

// Snoozed carries its number directly, with no `secs` field around it, unlike the schedule cases.
template <>
inline const auto description<zeduv_lib::scheduler::ActivityStateView> =
    variants<zeduv_lib::scheduler::ActivityStateView>(
        "ActivityStateView", "zeduv_lib::scheduler", unit_variant<zeduv_lib::scheduler::StateIdle>("Idle"),
        unit_variant<zeduv_lib::scheduler::StateRunning>("Running"),
        newtype<zeduv_lib::scheduler::StateSnoozed>("Snoozed", &zeduv_lib::scheduler::StateSnoozed::secs)
            .doc(" Snoozed for this many seconds."),
        zeduv_lib::scheduler::snapshot_description::disabled_state_variant(),
        unit_variant<zeduv_lib::scheduler::StateCompleted>("Completed"),
        unit_variant<zeduv_lib::scheduler::StateGc>("Gc"));

// The case name tells a page how to read the bare payload: a number for `Secs`, a text for `Date`.
template <>
inline const auto description<zeduv_lib::scheduler::ActivationTargetView> =
    variants<zeduv_lib::scheduler::ActivationTargetView>(
        "ActivationTargetView", "zeduv_lib::scheduler",
        newtype<zeduv_lib::scheduler::TargetSecs>("Secs", &zeduv_lib::scheduler::TargetSecs::secs)
            .doc(" Elapsed seconds, for interval activities."),
        newtype<zeduv_lib::scheduler::TargetDate>("Date", &zeduv_lib::scheduler::TargetDate::date));

// Page numbers are doubles, exact for whole values up to 9,007,199,254,740,992, while an unsigned
// 64-bit count reaches 18,446,744,073,709,551,615.
template <>
inline const auto description<zeduv_lib::scheduler::ActivityView> =
    record<zeduv_lib::scheduler::ActivityView>("ActivityView", "zeduv_lib::scheduler",
                                               field("id", &zeduv_lib::scheduler::ActivityView::id),
                                               field("schedule", &zeduv_lib::scheduler::ActivityView::schedule),
                                               field("state", &zeduv_lib::scheduler::ActivityView::state),
                                               field("elapsed_secs", &zeduv_lib::scheduler::ActivityView::elapsed_secs)
                                                   .doc(" Elapsed ticking time for interval activities."),
                                               field("activation_target",
                                                     &zeduv_lib::scheduler::ActivityView::activation_target),
                                               field("last_run_at", &zeduv_lib::scheduler::ActivityView::last_run_at),
                                               field("created_at", &zeduv_lib::scheduler::ActivityView::created_at))
        .doc(
            " An engine activity as the frontend sees it. The engine's own serialised form writes\n"
            " durations as whole seconds in unsigned 64-bit integers, more than the pages' numbers\n"
            " can hold, so every duration is flattened to fractional seconds here.");

template <>
inline const auto description<zeduv_lib::scheduler::Gates> =
    record<zeduv_lib::scheduler::Gates>(
        "Gates", "zeduv_lib::scheduler", field("paused", &zeduv_lib::scheduler::Gates::paused),
        field("paused_until", &zeduv_lib::scheduler::Gates::paused_until).doc(" End of a timed pause."),
        field("auto_paused", &zeduv_lib::scheduler::Gates::auto_paused),
        field("completed_onboarding", &zeduv_lib::scheduler::Gates::completed_onboarding),
        field("micro_enabled", &zeduv_lib::scheduler::Gates::micro_enabled),
        field("within_active_hours", &zeduv_lib::scheduler::Gates::within_active_hours),
        field("on_screen", &zeduv_lib::scheduler::Gates::on_screen))
        .doc(" The inputs `decide` reads, as they are now.");

// Builds on the descriptions above and on the one for `DecisionRecord`. As decisions run oldest
// first, the latest is the last element.
template <>
inline const auto description<zeduv_lib::scheduler::SchedulerSnapshot> =
    record<zeduv_lib::scheduler::SchedulerSnapshot>(
        "SchedulerSnapshot", "zeduv_lib::scheduler",
        field("activities", &zeduv_lib::scheduler::SchedulerSnapshot::activities),
        field("gates", &zeduv_lib::scheduler::SchedulerSnapshot::gates),
        field("decisions", &zeduv_lib::scheduler::SchedulerSnapshot::decisions).doc(" Oldest first."))
        .doc(" Metrona's activities plus the app-side gates that decide whether a due\n reminder is shown.");

}  // namespace platform::json
