#pragma once
// The pages' TypeScript bindings of the command table and the events, generated from the same
// descriptions the core reads and writes with. The build compares them with the copy the pages
// import (ui/src/lib/bindings.ts) and fails when the two differ.

#include "ipc/table.hpp"

#include <string>

namespace zeduv_lib::ipc {

std::string typescript_bindings(const Table& table);

}  // namespace zeduv_lib::ipc
