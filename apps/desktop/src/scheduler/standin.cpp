/*
 * Logs each presentation call as a line of text and, for a hide, also hides the window and
 * announces the closing on the main thread.
 */
#include "scheduler/standin.hpp"

#include "platform/json/json.hpp"
#include "platform/shell/app.hpp"
#include "windows/app_window.hpp"

namespace zeduv_lib::scheduler {

void StandInPresentation::record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

std::vector<std::string> StandInPresentation::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void StandInPresentation::present(Reminder reminder, std::optional<notifications::Notification> card,
                                  ReminderMode mode) {
    // The type's name comes from its JSON form, which must be a string, giving for example
    // `BreathingPrompt 30s`.
    const std::string shown_card =
        card ? fmt::format("{} {}s", platform::json::to_value(card->notification_type).get<std::string>(), card->duration)
             : std::string("none");
    const std::string how = std::holds_alternative<ReminderOffer>(mode) ? "Offer" : "Immediate";
    record(fmt::format("present {} card={} mode={}", reminder, shown_card, how));
}

void StandInPresentation::hide(Reminder reminder) {
    record(fmt::format("hide {}", reminder));
    // Captures copies instead of `this`, so the task does not depend on this object still
    // existing. The event goes out even when the window is missing.
    platform::shell::post_to_main([app = app_, events = events_, reminder] {
        if (auto* window = app->window(windows::label(windows::window_of(reminder)))) window->hide();
        events.emit(ReminderClosed{reminder});
    });
}

}  // namespace zeduv_lib::scheduler
