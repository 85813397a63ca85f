/*
 * Ends a reminder from its window's side: the reminder is released in the scheduler first, then
 * its window is hidden. A close request and an ended page both go through close_prompt, once the
 * window's label resolves to a reminder and a scheduler is stored. Snoozing takes its own path
 * because it carries a delay.
 */
#include "scheduler/prompt_commands.hpp"

#include "platform/log/log.hpp"
#include "platform/shell/app.hpp"
#include "state/state.hpp"
#include "zeduv_data/log_targets.hpp"

namespace zeduv_lib::scheduler {

namespace {
// The warning keeps the target of the library's root, where these commands were first registered.
constexpr std::string_view kTarget = "zeduv_lib";
constexpr std::string_view kSchedulerTarget = zeduv_data::log_targets::kScheduler;
}  // namespace

void close_prompt(ipc::State<ReminderScheduler> scheduler, windows::AppWindow window) {
    const auto shown = windows::reminder_of(window);
    if (!shown) {
        platform::log::warn(kTarget, "close_prompt called for non-reminder window {}", window);
        return;
    }
    const Reminder reminder = *shown;
    platform::log::info(kSchedulerTarget, "{} closed", reminder);
    // No delay means the reminder is done, not snoozed.
    scheduler->release(reminder, std::nullopt);
    scheduler->hide(reminder);
}

void snooze_prompt(ipc::State<ReminderScheduler> scheduler, std::uint32_t delay_seconds) {
    // No window is consulted, so a snooze concerns this reminder alone; delay_seconds = 300
    // releases it for 300 seconds.
    const auto reminder = Reminder::BreathingPrompt;
    platform::log::info(kSchedulerTarget, "{} snoozed delay={}s", reminder, delay_seconds);
    scheduler->release(reminder, std::chrono::seconds(delay_seconds));
    scheduler->hide(reminder);
}

void prompt_close_requested(platform::shell::App& app, platform::shell::Window& window) {
    const auto closed = windows::from_label(window.label());
    auto scheduler = try_stored<ReminderScheduler>(app);
    if (closed && windows::reminder_of(*closed) && scheduler) close_prompt(ipc::State(std::move(scheduler)), *closed);
}

void page_crashed(platform::shell::App& app, platform::shell::Window& window) {
    const auto crashed = windows::from_label(window.label());
    const auto reminder = crashed ? windows::reminder_of(*crashed) : std::nullopt;
    auto scheduler = try_stored<ReminderScheduler>(app);
    // A page that ends while its window is hidden releases nothing and emits no close event.
    if (!reminder || !scheduler || !window.is_visible()) return;
    platform::log::error(kSchedulerTarget, "{}: the page of window {} ended; closing it", *reminder, window.label());
    close_prompt(ipc::State(std::move(scheduler)), *crashed);
    // close_prompt hides through the scheduler; this acts directly on the window whose page ended.
    window.hide();
}

}  // namespace zeduv_lib::scheduler
