// Stands in for the auto-pause monitor until it is built: no condition is polled.
#include "system_monitor/system_monitor.hpp"

namespace zeduv_lib::system_monitor {

void start(platform::shell::App&) {}

void register_commands(ipc::CommandTable&, ipc::EventRegistry&) {}

}  // namespace zeduv_lib::system_monitor
