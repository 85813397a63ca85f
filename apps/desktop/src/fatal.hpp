#pragma once
// Ending the process on a failure that start-up cannot go on from.

#include <string_view>

namespace zeduv_lib {

// Logs "panic: {message}" at error level (target "zeduv_lib"), writes the message to standard
// error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);

// Routes uncaught exceptions and other aborts to the same "panic: {}" record.
void install_panic_hook();

}  // namespace zeduv_lib
