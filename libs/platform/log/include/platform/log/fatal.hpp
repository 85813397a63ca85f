#pragma once
// The one way the process ends over a failure it cannot go on from, or over a programming fault:
// a "panic: {message}" record at error level, the bare message on standard error, exit status 101.
// Uncaught exceptions reach the same record through the panic hook.

#include <string_view>

namespace platform::log {

// The target of every "panic: {}" record; the program names it once, first thing.
void set_panic_target(std::string_view target);

// Logs, writes the message to standard error and ends the process with status 101. Any thread.
[[noreturn]] void fatal(std::string_view message);

// Logs "panic: {}" with the exception's text when the process terminates over an uncaught
// exception, then hands over to the handler that was installed before.
void install_panic_hook();

}  // namespace platform::log
