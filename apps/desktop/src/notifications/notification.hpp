#pragma once
// The card of the notification window: what the core asks ("notification") and the two kinds of
// answer the page sends back ("breathing-prompt-action", "update-notification-action").

#include "platform/json/describe.hpp"

#include <cstdint>
#include <string_view>
#include <variant>

namespace zeduv_lib::ipc {
class CommandTable;
class EventRegistry;
}  // namespace zeduv_lib::ipc

namespace zeduv_lib::notifications {

enum class NotificationType { BreathingPrompt, UpdateReady };

struct Notification {
    static constexpr std::string_view kTypeName = "Notification";
    NotificationType notification_type{};
    std::uint32_t duration = 30;
};

struct StartNow {};
struct Skip {};
struct Snooze {
    std::uint32_t seconds = 0;
};
struct Finished {};
struct BreathingPromptAction : std::variant<StartNow, Skip, Snooze, Finished> {
    static constexpr std::string_view kTypeName = "BreathingPromptAction";
    using variant::variant;
};

struct RestartNow {};
struct Download {};
struct Later {};
struct UpdateNotificationAction : std::variant<RestartNow, Download, Later> {
    static constexpr std::string_view kTypeName = "UpdateNotificationAction";
    using variant::variant;
};

// "notification", "breathing-prompt-action", "update-notification-action".
void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events);

#ifdef ZEDUV_TEST_HOOKS
// Commands through which the system tests look inside (none yet); not in the pages' bindings.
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
inline const auto description<zeduv_lib::notifications::Notification> = record<zeduv_lib::notifications::Notification>(
    "Notification", "zeduv_lib::notifications",
    field("notification_type", &zeduv_lib::notifications::Notification::notification_type),
    field("duration", &zeduv_lib::notifications::Notification::duration)
        .doc(" Seconds before the notification dismisses itself."))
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

}  // namespace platform::json
