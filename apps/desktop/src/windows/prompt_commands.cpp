/*
 * Ends a reminder on the user's request, by closing or snoozing it. Both paths release the
 * reminder in the scheduler first and hide its window second; they differ in the delay handed to
 * the release.
 */
#include "windows/prompt_commands.hpp"

#include "platform/log/log.hpp"
#include "zeduv_data/log_targets.hpp"

namespace zeduv_lib {

namespace {
constexpr std::string_view kTarget = "zeduv_lib";
// The reminder's lines read as the scheduler's, though these commands sit at the library's root.
constexpr std::string_view kSchedulerTarget = zeduv_data::log_targets::kScheduler;
}  // namespace

void close_prompt(ipc::State<scheduler::ReminderScheduler> scheduler, windows::AppWindow window) {
    const auto shown = windows::reminder_of(window);
    // Empty for a window that carries no reminder; the scheduler is then left untouched.
    if (!shown) {
        platform::log::warn(kTarget, "close_prompt called for non-reminder window {}", window);
        return;
    }
    const scheduler::Reminder reminder = *shown;
    platform::log::info(kSchedulerTarget, "{} closed", reminder);
    // No delay is given here, which differs from a snooze of 0 seconds.
    scheduler->release(reminder, std::nullopt);
    scheduler->hide(reminder);
}

void snooze_prompt(ipc::State<scheduler::ReminderScheduler> scheduler, std::uint32_t delay_seconds) {
    // Snoozing takes no window: it applies to the main reminder alone.
    const auto reminder = scheduler::Reminder::BreathingPrompt;
    platform::log::info(kSchedulerTarget, "{} snoozed delay={}s", reminder, delay_seconds);
    scheduler->release(reminder, std::chrono::seconds(delay_seconds));
    scheduler->hide(reminder);
}

// Fails whatever the arguments, which is why they are unnamed.
std::expected<std::string, std::string> dev_save_to_downloads(std::string, std::string) {
    return std::unexpected("only available in dev builds");
}

}  // namespace zeduv_lib
