#pragma once
// The notification card's request and its two kinds of answer. The request travels to the pages
// as "notification"; the answers come back as "breathing-prompt-action" and
// "update-notification-action". Log lines show them in their debug form:
// `Notification { notification_type: BreathingPrompt, duration: 30 }`, `Some(Snooze(60))`, `None`.
//
// Every card is numbered (`id`), and the page sends its answer with that number, so that an
// answer given to one card (say one the page showed late) never counts for another.

#include "platform/json/describe.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>

namespace zeduv_lib::ipc {
class CommandTable;
class EventRegistry;
}  // namespace zeduv_lib::ipc

namespace zeduv_lib::notifications {

enum class NotificationType { BreathingPrompt, UpdateReady };

// A card that ended without an answer and must start nothing: its page never took its question
// (nobody saw it), or its page ended (its web process went) while it waited.
struct CardLost {
    enum class Why { Unseen, PageEnded };
    Why why = Why::Unseen;
    bool operator==(const CardLost&) const = default;
};

// The answer of a card (none: no answer in time, or no card window), or that it was lost.
template <class T>
using CardOutcome = std::expected<std::optional<T>, CardLost>;

std::string_view variant_name(NotificationType type);

struct Notification {
    static constexpr std::string_view kTypeName = "Notification";
    NotificationType notification_type{};
    // Seconds before the card gives up waiting for an answer.
    std::uint32_t duration = 30;
    // The card's number, given by the presenter; the page answers with it.
    std::uint32_t id = 0;
    bool operator==(const Notification&) const = default;
};

struct StartNow {
    bool operator==(const StartNow&) const = default;
};
struct Skip {
    bool operator==(const Skip&) const = default;
};
struct Snooze {
    std::uint32_t seconds{};
    bool operator==(const Snooze&) const = default;
};
struct Finished {
    bool operator==(const Finished&) const = default;
};

// The answer to a reminder card.
struct BreathingPromptAction : std::variant<StartNow, Skip, Snooze, Finished> {
    static constexpr std::string_view kTypeName = "BreathingPromptAction";
    using variant::variant;
};

struct RestartNow {
    bool operator==(const RestartNow&) const = default;
};
struct Download {
    bool operator==(const Download&) const = default;
};
struct Later {
    bool operator==(const Later&) const = default;
};

// The answer to an update card.
struct UpdateNotificationAction : std::variant<RestartNow, Download, Later> {
    static constexpr std::string_view kTypeName = "UpdateNotificationAction";
    using variant::variant;
};

// A page's answer to the card numbered `id`, sent as the answer event of its kind. The answer
// alone (the action without a number) is read too, as the answer to the card being shown.
struct BreathingPromptAnswer {
    static constexpr std::string_view kTypeName = "BreathingPromptAnswer";
    static constexpr std::string_view kEventName = "breathing-prompt-action";
    static constexpr bool kSentByPages = true;
    std::uint32_t id{};
    BreathingPromptAction action;
};

struct UpdateNotificationAnswer {
    static constexpr std::string_view kTypeName = "UpdateNotificationAnswer";
    static constexpr std::string_view kEventName = "update-notification-action";
    static constexpr bool kSentByPages = true;
    std::uint32_t id{};
    UpdateNotificationAction action;
};

// The numbered answer of each kind of card.
template <class T>
struct AnswerOf;
template <>
struct AnswerOf<BreathingPromptAction> {
    using type = BreathingPromptAnswer;
};
template <>
struct AnswerOf<UpdateNotificationAction> {
    using type = UpdateNotificationAnswer;
};

// "notification", "breathing-prompt-action", "update-notification-action".
void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events);

#ifdef ZEDUV_TEST_HOOKS
// `test_present_card`: one presentation of the card, answered with its outcome; not in the
// pages' bindings.
void register_test_commands(ipc::CommandTable& commands);
#endif

}  // namespace zeduv_lib::notifications

namespace platform::json {

template <>
inline const auto description<zeduv_lib::notifications::NotificationType> =
    enumeration<zeduv_lib::notifications::NotificationType>(
        "NotificationType", "zeduv_lib::notifications",
        unit(zeduv_lib::notifications::NotificationType::BreathingPrompt, "BreathingPrompt"),
        unit(zeduv_lib::notifications::NotificationType::UpdateReady, "UpdateReady")
            .doc(" An update is downloaded (or available, with auto-download off).\n"
                 " The frontend reads the version from the updater status."));

template <>
inline const auto description<zeduv_lib::notifications::Notification> =
    record<zeduv_lib::notifications::Notification>(
        "Notification", "zeduv_lib::notifications",
        field("notification_type", &zeduv_lib::notifications::Notification::notification_type),
        field("duration", &zeduv_lib::notifications::Notification::duration)
            .doc(" Seconds before the notification dismisses itself."),
        field("id", &zeduv_lib::notifications::Notification::id)
            .doc(" Numbers the card; the frontend sends its answer with it, so that an answer\n"
                 " only ever counts for the card it was given to."))
        .doc(" Shown in the notification window; emitted to the frontend as an event.");

template <>
inline const auto description<zeduv_lib::notifications::BreathingPromptAction> =
    variants<zeduv_lib::notifications::BreathingPromptAction>(
        "BreathingPromptAction", "zeduv_lib::notifications",
        unit_variant<zeduv_lib::notifications::StartNow>("StartNow"),
        unit_variant<zeduv_lib::notifications::Skip>("Skip"),
        newtype<zeduv_lib::notifications::Snooze>("Snooze", &zeduv_lib::notifications::Snooze::seconds)
            .doc(" Snooze for this many seconds."),
        unit_variant<zeduv_lib::notifications::Finished>("Finished"))
        .doc(" The user's answer to the breathing prompt preamble, emitted by the frontend.");

template <>
inline const auto description<zeduv_lib::notifications::UpdateNotificationAction> =
    variants<zeduv_lib::notifications::UpdateNotificationAction>(
        "UpdateNotificationAction", "zeduv_lib::notifications",
        unit_variant<zeduv_lib::notifications::RestartNow>("RestartNow"),
        unit_variant<zeduv_lib::notifications::Download>("Download"),
        unit_variant<zeduv_lib::notifications::Later>("Later"))
        .doc(" The user's answer to the update notification, emitted by the frontend.");

template <>
inline const auto description<zeduv_lib::notifications::BreathingPromptAnswer> =
    record<zeduv_lib::notifications::BreathingPromptAnswer>(
        "BreathingPromptAnswer", "zeduv_lib::notifications",
        field("id", &zeduv_lib::notifications::BreathingPromptAnswer::id).doc(" The `id` of the card answered."),
        field("action", &zeduv_lib::notifications::BreathingPromptAnswer::action))
        .doc(" The answer to one reminder card, emitted by the frontend as \"breathing-prompt-action\".");

template <>
inline const auto description<zeduv_lib::notifications::UpdateNotificationAnswer> =
    record<zeduv_lib::notifications::UpdateNotificationAnswer>(
        "UpdateNotificationAnswer", "zeduv_lib::notifications",
        field("id", &zeduv_lib::notifications::UpdateNotificationAnswer::id).doc(" The `id` of the card answered."),
        field("action", &zeduv_lib::notifications::UpdateNotificationAnswer::action))
        .doc(" The answer to one update card, emitted by the frontend as \"update-notification-action\".");

}  // namespace platform::json

template <>
struct fmt::formatter<zeduv_lib::notifications::NotificationType> : fmt::formatter<std::string_view> {
    auto format(zeduv_lib::notifications::NotificationType t, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(zeduv_lib::notifications::variant_name(t), ctx);
    }
};

template <>
struct fmt::formatter<zeduv_lib::notifications::Notification> : fmt::formatter<std::string_view> {
    auto format(const zeduv_lib::notifications::Notification& n, fmt::format_context& ctx) const {
        return fmt::format_to(ctx.out(), "Notification {{ notification_type: {}, duration: {} }}", n.notification_type,
                              n.duration);
    }
};

template <>
struct fmt::formatter<zeduv_lib::notifications::BreathingPromptAction> : fmt::formatter<std::string_view> {
    auto format(const zeduv_lib::notifications::BreathingPromptAction& a, fmt::format_context& ctx) const {
        if (const auto* snooze = std::get_if<zeduv_lib::notifications::Snooze>(&a))
            return fmt::format_to(ctx.out(), "Snooze({})", snooze->seconds);
        static constexpr std::string_view kNames[] = {"StartNow", "Skip", "Snooze", "Finished"};
        return fmt::formatter<std::string_view>::format(kNames[a.index()], ctx);
    }
};

template <>
struct fmt::formatter<zeduv_lib::notifications::UpdateNotificationAction> : fmt::formatter<std::string_view> {
    auto format(const zeduv_lib::notifications::UpdateNotificationAction& a, fmt::format_context& ctx) const {
        static constexpr std::string_view kNames[] = {"RestartNow", "Download", "Later"};
        return fmt::formatter<std::string_view>::format(kNames[a.index()], ctx);
    }
};
