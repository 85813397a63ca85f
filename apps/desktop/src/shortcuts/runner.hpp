#pragma once
// The user's shortcuts: listing what the external `shortcuts` tool offers, and running the
// shortcuts bound to a moment of a reminder (shown or closed, main or micro). The bound list is
// copied out of the live settings under their lock, which is then let go; the runs of one moment
// follow one another in list order, each waited for on the main loop without blocking it.

#include "scheduler/reminder.hpp"
#include "settings/store.hpp"
#include "zeduv_data/settings/shortcuts.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zeduv_lib::shortcuts {

inline constexpr std::string_view kTarget = "zeduv_lib::shortcuts";

using zeduv_data::settings::Shortcut;
using zeduv_data::settings::ShortCutEvent;

// Bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);
// The tool's list output: one shortcut per line that is not blank, trimmed, in order, duplicates
// kept (a line ends at a line feed; a carriage return before it is dropped with the trimming).
std::vector<Shortcut> parse_list(std::string_view output);

// Runs `shortcuts list`; `done` receives the list or the error text (the system's text when the
// tool cannot be started, else its standard error untrimmed). Main thread; `done` runs there.
void list_available_shortcuts(std::function<void(std::expected<std::vector<Shortcut>, std::string>)> done);

// Runs `shortcuts run <name>` for each shortcut in order, the next after the previous ended,
// logging each outcome; `done` (when given) runs after the last. Main thread.
void run_shortcuts(std::vector<Shortcut> bound, ShortCutEvent event, std::function<void()> done = {});

// Copies the list bound to `event` from the live settings and runs it. No entry: a debug record
// and nothing runs; an empty list does nothing. Main thread.
void run_shortcuts_for_current_settings(const settings::LiveSettings& live, ShortCutEvent event,
                                        std::function<void()> done = {});

// The moment a reminder event stands for: "reminder-triggered" → …Started, "reminder-closed" →
// …Ended, for the main reminder (Breathing…) or the micro one (MicroBreath…).
ShortCutEvent moment_of(bool triggered, scheduler::Reminder reminder);

}  // namespace zeduv_lib::shortcuts
