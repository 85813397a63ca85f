#pragma once
// The two reminders, how a reminder window starts, why a reminder asked for at once is refused,
// and the payloads of the events that announce them on screen and closed.

#include "platform/json/describe.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zeduv_lib::scheduler {

// The main reminder (window "breathing_prompt") and the micro reminder ("micro_breath_reminders").
enum class Reminder { BreathingPrompt, MicroBreath };

inline std::string_view variant_name(Reminder r) { return r == Reminder::BreathingPrompt ? "BreathingPrompt" : "MicroBreath"; }
inline std::string_view window_label(Reminder r) {
    return r == Reminder::BreathingPrompt ? "breathing_prompt" : "micro_breath_reminders";
}

// The offer screen's question; none shows the page's own.
struct ReminderOffer {
    std::optional<std::string> text;
};

// How a reminder window starts (immediately, or as an offer); the scheduler only carries it to
// "reminder-triggered".
struct ReminderMode : std::variant<std::monostate, ReminderOffer> {
    using variant::variant;
};

// Why a reminder asked for at once was refused: a reminder is already on screen (the requested
// one is carried), or the custom pattern of a session failed its check (the check's message).
struct RequestedActive {
    Reminder reminder{};
    friend bool operator==(const RequestedActive&, const RequestedActive&) = default;
};
struct InvalidPattern {
    std::string message;
    friend bool operator==(const InvalidPattern&, const InvalidPattern&) = default;
};
struct ReminderSchedulerError : std::variant<RequestedActive, InvalidPattern> {
    using variant::variant;
};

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
inline const auto platform::json::description<zeduv_lib::scheduler::ReminderOffer> =
    platform::json::record<zeduv_lib::scheduler::ReminderOffer>(
        "ReminderOffer", "zeduv_lib::scheduler", platform::json::field("text", &zeduv_lib::scheduler::ReminderOffer::text));

template <>
inline const auto platform::json::description<zeduv_lib::scheduler::ReminderMode> =
    platform::json::variants<zeduv_lib::scheduler::ReminderMode>(
        "ReminderMode", "zeduv_lib::scheduler",
        platform::json::unit_variant<std::monostate>("Immediate").doc(" Show the reminder immediately"),
        platform::json::struct_variant<zeduv_lib::scheduler::ReminderOffer>(
            "Offer", platform::json::field("text", &zeduv_lib::scheduler::ReminderOffer::text))
            .doc(" Offer to show the breathing session. Used by agents/mcp when they think a user might want a session.\n"
                 " If you are not sure the user wants the session, then use the offer mode."));

template <>
inline const auto platform::json::description<zeduv_lib::scheduler::ReminderSchedulerError> =
    platform::json::variants<zeduv_lib::scheduler::ReminderSchedulerError>(
        "ReminderSchedulerError", "zeduv_lib::scheduler",
        platform::json::newtype<zeduv_lib::scheduler::RequestedActive>("RequestedActive",
                                                                       &zeduv_lib::scheduler::RequestedActive::reminder),
        platform::json::newtype<zeduv_lib::scheduler::InvalidPattern>("InvalidPattern",
                                                                      &zeduv_lib::scheduler::InvalidPattern::message));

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
