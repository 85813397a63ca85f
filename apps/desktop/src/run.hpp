#pragma once

namespace zeduv_lib {

// The application identifier: names the bus name and the data directory.
inline constexpr const char* kAppIdentifier = "com.zeduv.app";  // also config::kIdentifier

// Assembles the application and runs its main loop; returns the process's exit status.
int run();

}  // namespace zeduv_lib
