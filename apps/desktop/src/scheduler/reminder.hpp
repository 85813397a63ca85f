#pragma once
// The two reminders and the payloads of the events that announce them on screen and closed.

#include "platform/json/describe.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string_view>

namespace zeduv_lib::scheduler {

// The main reminder (window "breathing_prompt") and the micro reminder ("micro_breath_reminders").
enum class Reminder { BreathingPrompt, MicroBreath };

inline std::string_view variant_name(Reminder r) { return r == Reminder::BreathingPrompt ? "BreathingPrompt" : "MicroBreath"; }
inline std::string_view window_label(Reminder r) {
    return r == Reminder::BreathingPrompt ? "breathing_prompt" : "micro_breath_reminders";
}

// Payload of "reminder-closed".
struct ReminderClosed {
    static constexpr std::string_view kTypeName = "ReminderClosed";
    Reminder reminder{};
};

// Payload of "reminder-triggered"; its shape belongs to the reminder scheduler, which replaces
// this stand-in with the record {reminder, mode}.
struct ReminderTriggered {
    static constexpr std::string_view kTypeName = "ReminderTriggered";
    nlohmann::json value;
};

}  // namespace zeduv_lib::scheduler

template <>
inline const auto platform::json::description<zeduv_lib::scheduler::Reminder> =
    platform::json::enumeration<zeduv_lib::scheduler::Reminder>(
        "Reminder", "zeduv_lib::scheduler", platform::json::unit(zeduv_lib::scheduler::Reminder::BreathingPrompt, "BreathingPrompt"),
        platform::json::unit(zeduv_lib::scheduler::Reminder::MicroBreath, "MicroBreath"));

template <>
inline const auto platform::json::description<zeduv_lib::scheduler::ReminderClosed> =
    platform::json::record<zeduv_lib::scheduler::ReminderClosed>(
        "ReminderClosed", "zeduv_lib::scheduler", platform::json::field("reminder", &zeduv_lib::scheduler::ReminderClosed::reminder));

template <>
inline const auto platform::json::description<zeduv_lib::scheduler::ReminderTriggered> =
    platform::json::wrapper<zeduv_lib::scheduler::ReminderTriggered>("ReminderTriggered", "zeduv_lib::scheduler",
                                                                   &zeduv_lib::scheduler::ReminderTriggered::value)
        .transparent();

template <>
struct fmt::formatter<zeduv_lib::scheduler::Reminder> : fmt::formatter<std::string_view> {
    auto format(zeduv_lib::scheduler::Reminder r, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(zeduv_lib::scheduler::variant_name(r), ctx);
    }
};
