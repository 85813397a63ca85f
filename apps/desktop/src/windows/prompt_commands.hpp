#pragma once
// The commands of the two reminder windows, and the download command of development builds.

#include "ipc/command_table.hpp"
#include "scheduler/scheduler.hpp"
#include "windows/app_window.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace zeduv_lib {

// Releases the reminder of a reminder window, hides it and announces "reminder-closed". For any
// other window only a warning is logged.
void close_prompt(ipc::State<scheduler::ReminderScheduler> scheduler, windows::AppWindow window);

// Releases the main reminder with the delay, then hides it.
void snooze_prompt(ipc::State<scheduler::ReminderScheduler> scheduler, std::uint32_t delay_seconds);

// Saving a file to the Downloads folder exists only in development builds.
std::expected<std::string, std::string> dev_save_to_downloads(std::string file_name, std::string data_base64);

}  // namespace zeduv_lib
