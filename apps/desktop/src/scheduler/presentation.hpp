#pragma once
// The presentation side of the reminder scheduler: what happens to a reminder once it is decided
// to show it, and the snapshot stream. Until presentation is built, start-up gives the scheduler
// the stand-in of standin.hpp.

#include "ipc/channel.hpp"
#include "notifications/notification.hpp"
#include "scheduler/reminder.hpp"
#include "scheduler/snapshot.hpp"

#include <chrono>
#include <cstdint>
#include <optional>

namespace zeduv_lib::scheduler {

// Showing a reminder the scheduler marked on screen, hiding its window, and the snapshot stream.
// Every operation returns at once, from any thread.
class Presentation {
public:
    virtual ~Presentation() = default;
    // Starts presenting `reminder`: the main reminder first offers `card`; `mode` is how its window starts.
    virtual void present(Reminder reminder, std::optional<notifications::Notification> card, ReminderMode mode) = 0;
    virtual void hide(Reminder reminder) = 0;
};

}  // namespace zeduv_lib::scheduler
