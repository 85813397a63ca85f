#pragma once
// The application's command table and event registry: every subsystem's commands and events,
// registered once at the start of `run` (and by the bindings exporter).

#include "ipc/table.hpp"

#include <memory>

namespace zeduv_lib {

// Every command and every event, in their registration order.
std::shared_ptr<ipc::Table> build_commands();

}  // namespace zeduv_lib
