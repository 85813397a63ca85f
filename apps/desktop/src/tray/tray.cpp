#include "tray/tray.hpp"

#include "state.hpp"
#include "tray/standin.hpp"

namespace zeduv_lib::tray {

std::expected<void, std::string> build(platform::shell::App& app) {
    provide<TrayController>(app, std::make_shared<StandInTray>());
    return {};
}

void register_commands(ipc::CommandTable&, ipc::EventRegistry&) {}

#ifdef ZEDUV_TEST_HOOKS
void register_test_commands(ipc::CommandTable&) {}
#endif

}  // namespace zeduv_lib::tray
