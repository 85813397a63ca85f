#pragma once
// Keeps the program in the tray when it crashes. WebKit starts its helper processes from the
// program itself, and when a helper dies before it has reported in, WebKit's launcher ends the
// whole program with a fatal error (SIGTRAP). With views made on demand that can happen at any
// reminder. So a crash (a fatal GLib error, an abort, a bad memory access) does not end the
// program: it starts itself again at once in the same process (exec), with a pause in force
// carried over, and the new run logs what ended the old one. The scheduler starts its reminders
// from then, as at any start. A crash loop stops after a few restarts, and a crash once the user
// has asked the program to quit is not restarted either: then the crash ends the program as it
// would have, with a line in the log saying so. The next run inherits none of the crashed run's
// descriptors beyond the standard three.
//
// Nothing runs at idle: the handlers wait for a signal, and the carried pause is written down
// only when it changes.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace zeduv_lib::crash_restart {

// A pause the user set: until a moment, or (no moment) until resumed.
struct CarriedPause {
    std::optional<std::chrono::system_clock::time_point> until;
    friend bool operator==(const CarriedPause&, const CarriedPause&) = default;
};

// How many restarts may follow each other, each within kLoopWindow of the first.
inline constexpr int kMaxRestarts = 3;
inline constexpr std::chrono::minutes kLoopWindow{10};

// What this run learned of the run it replaced: why that one ended, and the pause it had.
struct Previous {
    int signal = 0;
    std::string reason;  // the fatal message that came before the signal, if any
    std::optional<CarriedPause> pause;
};

// First thing in the program, before any thread starts: reads (and removes from the
// environment) what a crashed run handed over, and arms the restart.
void install();
// The run this one replaced after a crash, if it was one.
const std::optional<Previous>& previous();
// The log line that says what happened: "restarted after the program ended on signal 5
// (Trace/breakpoint trap): <reason>".
std::string previous_text(const Previous& previous);
// The pause in force now, handed to the next run after a crash. Any thread.
void note_pause(std::optional<CarriedPause> pause);
// The user asked the program to quit: from now on a crash ends it. Any thread.
void quitting();
// The log file that a crash ending the program writes its line to (as well as to standard output).
void set_log_file(const std::filesystem::path& path);
// Marks every descriptor above the standard three close-on-exec, so that a program started in
// place of this one (exec) inherits none of them. Safe in a signal handler.
void close_on_exec_above_stderr();
// The same by the descriptors listed in /proc (where close_range is missing); false without /proc.
bool close_on_exec_listed();

// The environment entries a crash hands to the next run (for tests of the round trip).
std::string encode_pause(const std::optional<CarriedPause>& pause);
std::optional<CarriedPause> decode_pause(std::string_view text);

}  // namespace zeduv_lib::crash_restart
