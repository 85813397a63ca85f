#pragma once
// The two reminders, how a reminder window starts, and the payloads of the events that announce
// a reminder window shown and closed.

#include "platform/json/describe.hpp"
#include "windows/reminder.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zeduv_lib::scheduler {

// The two reminders belong to the windows that show them (the window table's reminder column).
using windows::Reminder;
using windows::variant_name;

// The offer screen's question; none shows the page's own.
struct ReminderOffer {
    std::optional<std::string> text;
};

// How a reminder window starts (immediately, or as an offer); the scheduler only carries it to
// "reminder-triggered".
struct ReminderMode : std::variant<std::monostate, ReminderOffer> {
    using variant::variant;
};

// Payload of "reminder-triggered".
struct ReminderTriggered {
    static constexpr std::string_view kTypeName = "ReminderTriggered";
    Reminder reminder{};
    ReminderMode mode;
};

// Payload of "reminder-closed".
struct ReminderClosed {
    static constexpr std::string_view kTypeName = "ReminderClosed";
    Reminder reminder{};
};

}  // namespace zeduv_lib::scheduler

namespace platform::json {

template <>
inline const auto description<zeduv_lib::scheduler::ReminderOffer> = record<zeduv_lib::scheduler::ReminderOffer>(
    "ReminderOffer", "zeduv_lib::scheduler", field("text", &zeduv_lib::scheduler::ReminderOffer::text));

template <>
inline const auto description<zeduv_lib::scheduler::ReminderMode> = variants<zeduv_lib::scheduler::ReminderMode>(
    "ReminderMode", "zeduv_lib::scheduler",
    unit_variant<std::monostate>("Immediate").doc(" Show the reminder immediately"),
    struct_variant<zeduv_lib::scheduler::ReminderOffer>("Offer",
                                                        field("text", &zeduv_lib::scheduler::ReminderOffer::text))
        .doc(" Offer to show the breathing session. Used by agents/mcp when they think a user might want a session.\n"
             " If you are not sure the user wants the session, then use the offer mode."));

template <>
inline const auto description<zeduv_lib::scheduler::ReminderTriggered> =
    record<zeduv_lib::scheduler::ReminderTriggered>("ReminderTriggered", "zeduv_lib::scheduler",
                                                    field("reminder",
                                                          &zeduv_lib::scheduler::ReminderTriggered::reminder),
                                                    field("mode", &zeduv_lib::scheduler::ReminderTriggered::mode))
        .doc(" A reminder window was shown.");

template <>
inline const auto description<zeduv_lib::scheduler::ReminderClosed> = record<zeduv_lib::scheduler::ReminderClosed>(
    "ReminderClosed", "zeduv_lib::scheduler", field("reminder", &zeduv_lib::scheduler::ReminderClosed::reminder));

}  // namespace platform::json
