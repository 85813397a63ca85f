#pragma once
// A desktop notification over the session bus (org.freedesktop.Notifications), for what the user
// must learn even with no window of the program open: start-up could not use the database as it
// was, no panel shows the tray icon. Without a notification server (or a bus) the log carries it
// alone.

#include <string_view>

namespace zeduv_lib::notifications {

// Sends the notification without waiting for it; main thread, with the main loop running or about
// to run. A failure is logged.
void tell_desktop(std::string_view summary, std::string_view body);

}  // namespace zeduv_lib::notifications
