// Stands in for the auto-pause monitor until it is built: no condition is polled.
#include "system_monitor/system_monitor.hpp"

namespace zeduv_lib::system_monitor {

void start(platform::shell::App&) {}

void register_commands(ipc::CommandTable&, ipc::EventRegistry&) {}

#ifdef ZEDUV_TEST_HOOKS
void register_test_commands(ipc::CommandTable&) {}
#endif

}  // namespace zeduv_lib::system_monitor
