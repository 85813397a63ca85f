#pragma once
// Running the external `shortcuts` tool: found on the search path, started with an argument
// vector (never through a shell, so a name with spaces, quotes or `$(…)` stays one argument),
// its output and errors captured and its input not connected. The wait happens on the main loop
// without blocking it; a tool that never ends holds up nothing but its own caller.

#include <functional>
#include <string>
#include <vector>

namespace zeduv_lib::shortcuts {

inline constexpr const char* kTool = "shortcuts";

struct ToolRun {
    // False when the tool could not be started; `error` then holds the system's text.
    bool started = false;
    std::string error;
    // Started: whether it exited normally with code 0, and its end in words ("exit status: 1",
    // "signal: 9 (SIGKILL)").
    bool success = false;
    std::string status;
    std::string out;
    std::string err;
};

// Runs `shortcuts` with `args`; `done` is called once, on the main thread. Call on the main thread.
void run_tool(const std::vector<std::string>& args, std::function<void(ToolRun)> done);

}  // namespace zeduv_lib::shortcuts
