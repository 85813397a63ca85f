#pragma once
// What a page that watches the scheduler receives over its channel, once per interval: the
// engine's activities, the gates the due-time decision reads, and the last decisions (records.hpp).

#include "platform/json/describe.hpp"
#include "scheduler/records.hpp"
#include "scheduler/reminder.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zeduv_lib::scheduler {

// The gate inputs as they are now. Times are RFC 3339 texts in UTC.
struct Gates {
    bool paused = false;
    std::optional<std::string> paused_until;
    bool auto_paused = false;
    bool completed_onboarding = false;
    bool micro_enabled = false;
    bool within_active_hours = false;
    std::optional<Reminder> on_screen;
};

struct SchedulerSnapshot {
    // Every activity of the engine as the engine shows it.
    std::vector<nlohmann::json> activities;
    Gates gates;
    // The recent decisions, oldest first.
    std::vector<DecisionRecord> decisions;
};

}  // namespace zeduv_lib::scheduler

namespace platform::json {

template <>
inline const auto description<zeduv_lib::scheduler::Gates> = record<zeduv_lib::scheduler::Gates>(
    "Gates", "zeduv_lib::scheduler", field("paused", &zeduv_lib::scheduler::Gates::paused),
    field("paused_until", &zeduv_lib::scheduler::Gates::paused_until),
    field("auto_paused", &zeduv_lib::scheduler::Gates::auto_paused),
    field("completed_onboarding", &zeduv_lib::scheduler::Gates::completed_onboarding),
    field("micro_enabled", &zeduv_lib::scheduler::Gates::micro_enabled),
    field("within_active_hours", &zeduv_lib::scheduler::Gates::within_active_hours),
    field("on_screen", &zeduv_lib::scheduler::Gates::on_screen));

template <>
inline const auto description<zeduv_lib::scheduler::SchedulerSnapshot> =
    record<zeduv_lib::scheduler::SchedulerSnapshot>(
        "SchedulerSnapshot", "zeduv_lib::scheduler",
        field("activities", &zeduv_lib::scheduler::SchedulerSnapshot::activities),
        field("gates", &zeduv_lib::scheduler::SchedulerSnapshot::gates),
        field("decisions", &zeduv_lib::scheduler::SchedulerSnapshot::decisions));

}  // namespace platform::json
