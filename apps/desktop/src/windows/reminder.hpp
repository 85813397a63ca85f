#pragma once
// The two reminders. Each has its own window, named in the window table; the scheduler decides
// when they show.

#include "platform/json/describe.hpp"

#include <fmt/format.h>

#include <string_view>

namespace zeduv_lib::windows {

// The main reminder (window "breathing_prompt") and the micro reminder ("micro_breath_reminders").
enum class Reminder { BreathingPrompt, MicroBreath };

inline std::string_view variant_name(Reminder r) {
    return r == Reminder::BreathingPrompt ? "BreathingPrompt" : "MicroBreath";
}

}  // namespace zeduv_lib::windows

namespace platform::json {

// The pages know the type from the scheduler's events, under the scheduler's name.
template <>
inline const auto description<zeduv_lib::windows::Reminder> =
    enumeration<zeduv_lib::windows::Reminder>("Reminder", "zeduv_lib::scheduler",
                                              unit(zeduv_lib::windows::Reminder::BreathingPrompt, "BreathingPrompt"),
                                              unit(zeduv_lib::windows::Reminder::MicroBreath, "MicroBreath"))
        .doc(" A reminder the user sees. Each has its own window.");

}  // namespace platform::json

template <>
struct fmt::formatter<zeduv_lib::windows::Reminder> : fmt::formatter<std::string_view> {
    auto format(zeduv_lib::windows::Reminder r, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(zeduv_lib::windows::variant_name(r), ctx);
    }
};
