#pragma once
// What a saved settings change sets going in the subsystems built on the settings; each is provided
// at start by its own subsystem (the MCP switch, the reminder scheduler), and a change saved before
// then finds none.

#include <string_view>

namespace zeduv_lib::settings {

class McpServerSwitch {
public:
    virtual ~McpServerSwitch() = default;
    // Brings the MCP server in line with the live settings' switch; the work logs under `target`.
    virtual void request(std::string_view target) = 0;
};
class Rescheduler {
public:
    virtual ~Rescheduler() = default;
    virtual void reschedule() = 0;
};

}  // namespace zeduv_lib::settings
