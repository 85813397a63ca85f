#pragma once

#include <expected>
#include <string>

// WebKitGTK is not linked into the program: its functions are reached through trampolines that
// open the library the first time one of them is called. `load` opens it now, so that a missing
// or broken installation is reported where the shell can say so instead of ending the program.
namespace platform::webkit {

// Opens WebKitGTK and resolves every function the shell calls; later calls return the first
// result. Thread-safe.
std::expected<void, std::string> load();

// Whether the library has been opened (the program starts without it).
bool loaded();

}  // namespace platform::webkit
