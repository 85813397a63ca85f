#pragma once
// What the reminder scheduler keeps and reports: the ids it registers in the engine (`Ritual`),
// the decisions taken when a reminder came due, the user's pause and the error of a manual
// request, with their JSON forms, descriptions and the texts log lines show them in.

#include "metrona/time.hpp"
#include "platform/json/describe.hpp"
#include "scheduler/reminder.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zeduv_lib::scheduler {

// ---- the engine's ids ----

// A recurring reminder, scheduled from the settings.
struct RitualInterval {
    Reminder reminder{};
    friend bool operator==(const RitualInterval&, const RitualInterval&) = default;
};
// A one-shot: a hand-started reminder that was snoozed.
struct RitualSnoozed {
    Reminder reminder{};
    friend bool operator==(const RitualSnoozed&, const RitualSnoozed&) = default;
};
// A one-shot: the end of a timed pause.
struct RitualEndPause {
    friend bool operator==(const RitualEndPause&, const RitualEndPause&) = default;
};

struct Ritual : std::variant<RitualInterval, RitualSnoozed, RitualEndPause> {
    using variant::variant;

    static Ritual interval(Reminder r) { return RitualInterval{r}; }
    static Ritual snoozed(Reminder r) { return RitualSnoozed{r}; }
    static Ritual end_pause() { return RitualEndPause{}; }

    // The reminder of Interval and Snoozed; none for EndPause.
    std::optional<Reminder> reminder() const {
        if (const auto* i = std::get_if<RitualInterval>(this)) return i->reminder;
        if (const auto* s = std::get_if<RitualSnoozed>(this)) return s->reminder;
        return std::nullopt;
    }
    bool is_interval() const { return std::holds_alternative<RitualInterval>(*this); }
};

// "Interval(BreathingPrompt)", "Snoozed(MicroBreath)", "EndPause".
std::string debug_text(const Ritual& ritual);

// ---- decisions ----

// What was decided when a reminder came due.
enum class Outcome { Show, Skip, Retry };

// The reasons a decision may carry, exactly as recorded and logged.
inline constexpr std::string_view kReasonPaused = "paused";
inline constexpr std::string_view kReasonAutoPaused = "auto-paused";
inline constexpr std::string_view kReasonOnboarding = "onboarding not completed";
inline constexpr std::string_view kReasonMicroDisabled = "micro reminders disabled";
inline constexpr std::string_view kReasonOutsideHours = "outside active hours";
inline constexpr std::string_view kReasonOnScreen = "another reminder is on screen";
inline constexpr std::string_view kReasonMicroOnScreen = "a micro breath is on screen";

// One decision. `reason` is absent for Show; `at` is the moment, as RFC 3339 UTC text.
struct DecisionRecord {
    Ritual ritual;
    Outcome outcome{};
    std::optional<std::string> reason;
    std::string at;
    friend bool operator==(const DecisionRecord&, const DecisionRecord&) = default;
};

// ---- the user's pause ----

struct PauseIndefinite {
    friend bool operator==(const PauseIndefinite&, const PauseIndefinite&) = default;
};
struct PauseUntil {
    metrona::UtcTime until;
    friend bool operator==(const PauseUntil&, const PauseUntil&) = default;
};
// Paused until the user resumes, or until a moment.
struct Pause : std::variant<PauseIndefinite, PauseUntil> {
    using variant::variant;
    // The end of a timed pause; none for an indefinite one.
    std::optional<metrona::UtcTime> until() const {
        if (const auto* u = std::get_if<PauseUntil>(this)) return u->until;
        return std::nullopt;
    }
};

// "Indefinite", "Until(2025-03-01T10:00:00Z)"; the optional form "None" or "Some(...)".
std::string debug_text(const Pause& pause);
std::string debug_text(const std::optional<Pause>& pause);

// ---- the error of a manual request ----

struct RequestedActive {
    Reminder reminder{};
    friend bool operator==(const RequestedActive&, const RequestedActive&) = default;
};
struct InvalidPattern {
    std::string message;
    friend bool operator==(const InvalidPattern&, const InvalidPattern&) = default;
};
// A reminder was asked for while one is on screen, or a requested session's pattern is invalid.
struct ReminderSchedulerError : std::variant<RequestedActive, InvalidPattern> {
    using variant::variant;
};

}  // namespace zeduv_lib::scheduler

template <>
struct std::hash<zeduv_lib::scheduler::Ritual> {
    std::size_t operator()(const zeduv_lib::scheduler::Ritual& r) const noexcept {
        const auto reminder = r.reminder();
        return (r.index() << 8) | (reminder ? static_cast<std::size_t>(*reminder) + 1 : 0);
    }
};

template <>
struct fmt::formatter<zeduv_lib::scheduler::Ritual> : fmt::formatter<std::string_view> {
    auto format(const zeduv_lib::scheduler::Ritual& r, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(zeduv_lib::scheduler::debug_text(r), ctx);
    }
};

namespace platform::json {

template <>
inline const auto description<zeduv_lib::scheduler::Ritual> =
    variants<zeduv_lib::scheduler::Ritual>(
        "Ritual", "zeduv_lib::scheduler",
        newtype<zeduv_lib::scheduler::RitualInterval>("Interval", &zeduv_lib::scheduler::RitualInterval::reminder)
            .doc(" Recurring reminder, scheduled from settings."),
        newtype<zeduv_lib::scheduler::RitualSnoozed>("Snoozed", &zeduv_lib::scheduler::RitualSnoozed::reminder)
            .doc(" One-shot: a manually started reminder that was snoozed."),
        unit_variant<zeduv_lib::scheduler::RitualEndPause>("EndPause")
            .doc(" One-shot: a timed pause from the tray has elapsed."))
        .doc(" Metrona activity ids.");

template <>
inline const auto description<zeduv_lib::scheduler::Outcome> = enumeration<zeduv_lib::scheduler::Outcome>(
    "Outcome", "zeduv_lib::scheduler", unit(zeduv_lib::scheduler::Outcome::Show, "Show"),
    unit(zeduv_lib::scheduler::Outcome::Skip, "Skip"), unit(zeduv_lib::scheduler::Outcome::Retry, "Retry"));

template <>
inline const auto description<zeduv_lib::scheduler::DecisionRecord> =
    record<zeduv_lib::scheduler::DecisionRecord>("DecisionRecord", "zeduv_lib::scheduler",
                                                 field("ritual", &zeduv_lib::scheduler::DecisionRecord::ritual),
                                                 field("outcome", &zeduv_lib::scheduler::DecisionRecord::outcome),
                                                 field("reason", &zeduv_lib::scheduler::DecisionRecord::reason),
                                                 field("at", &zeduv_lib::scheduler::DecisionRecord::at))
        .doc(" What happened to a reminder when it came due.");

template <>
inline const auto description<zeduv_lib::scheduler::ReminderSchedulerError> =
    variants<zeduv_lib::scheduler::ReminderSchedulerError>(
        "ReminderSchedulerError", "zeduv_lib::scheduler",
        newtype<zeduv_lib::scheduler::RequestedActive>("RequestedActive",
                                                       &zeduv_lib::scheduler::RequestedActive::reminder),
        newtype<zeduv_lib::scheduler::InvalidPattern>("InvalidPattern",
                                                      &zeduv_lib::scheduler::InvalidPattern::message));

}  // namespace platform::json
