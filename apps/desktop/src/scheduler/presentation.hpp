#pragma once
// The presentation side of the reminder scheduler: what happens to a reminder once it is marked
// on screen (the card, its window, "reminder-triggered"), and hiding its window again.

#include "notifications/notification.hpp"
#include "scheduler/reminder.hpp"

#include <chrono>
#include <functional>
#include <optional>

namespace zeduv_lib::scheduler {

// Showing a reminder the scheduler marked on screen and hiding its window. Every operation
// returns at once, from any thread.
class Presentation {
public:
    // The scheduler's `release`: takes a reminder off the screen's books, snoozed for the delay.
    using Release = std::function<void(Reminder, std::optional<std::chrono::seconds>)>;

    virtual ~Presentation() = default;
    // Given once by the scheduler before anything is presented: what the presentation calls when
    // a reminder ends without its window (skipped or snoozed on the card, window missing).
    virtual void attach(Release release) { (void)release; }
    // Starts presenting `reminder`: offered on `card` first when one is given; `mode` is how its
    // window starts.
    virtual void present(Reminder reminder, std::optional<notifications::Notification> card, ReminderMode mode) = 0;
    // Hides the reminder's window and emits "reminder-closed".
    virtual void hide(Reminder reminder) = 0;
    // Told shortly before `reminder` is due to show (once per due time, and only when nothing
    // known in advance would hold it back), so that what shows it can be made ready in time.
    virtual void warm(Reminder reminder) { (void)reminder; }
};

}  // namespace zeduv_lib::scheduler
