#include "ipc/command_table.hpp"
#include "ipc/events.hpp"
#include "notifications/notification.hpp"

namespace zeduv_lib::notifications {

void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events) {
    events.add<Notification>(commands.types());
    events.add<BreathingPromptAction>(commands.types());
    events.add<UpdateNotificationAction>(commands.types());
}

#ifdef ZEDUV_TEST_HOOKS
void register_test_commands(ipc::CommandTable&) {}
#endif

}  // namespace zeduv_lib::notifications
