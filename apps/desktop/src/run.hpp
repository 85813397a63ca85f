#pragma once

namespace zeduv_lib {

// Assembles the application and runs its main loop; returns the process's exit status.
int run();

}  // namespace zeduv_lib
