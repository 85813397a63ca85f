#pragma once
// The commands of the two reminder windows, and what ends a reminder when its window goes: a close
// request, or its page's web process ending.

#include "ipc/command_table.hpp"
#include "scheduler/scheduler.hpp"
#include "windows/app_window.hpp"

#include <cstdint>

namespace platform::shell {
class App;
class Window;
}  // namespace platform::shell

namespace zeduv_lib::scheduler {

// Releases the reminder of a reminder window, hides it and announces "reminder-closed". For any
// other window only a warning is logged.
void close_prompt(ipc::State<ReminderScheduler> scheduler, windows::AppWindow window);

// Releases the main reminder with the delay, then hides it.
void snooze_prompt(ipc::State<ReminderScheduler> scheduler, std::uint32_t delay_seconds);

// A close request of a reminder window releases its reminder (as `close_prompt` does), so a
// reminder closed this way never blocks the next one. Other windows are left as they are.
void prompt_close_requested(platform::shell::App& app, platform::shell::Window& window);

// A reminder window on screen whose page went with its web process: the page loaded in its place
// knows nothing of the reminder, so the window closes and its reminder ends (as `close_prompt`
// does), instead of staying up empty and holding back every later reminder.
void page_crashed(platform::shell::App& app, platform::shell::Window& window);

}  // namespace zeduv_lib::scheduler
