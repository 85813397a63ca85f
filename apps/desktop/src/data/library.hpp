#pragma once
// The breathing library in the running program: the preset and playlist stores and the
// next-session queue in the state store.

#include <expected>
#include <filesystem>
#include <string>

#include "platform/shell/app.hpp"

namespace zeduv_lib::data {

// After the settings are loaded: builds the preset store (which brings the built-in presets up to
// date), lets the live settings repair their preset references and saves them when that changed
// them, then stores both repositories, each behind its own asynchronous mutex, and an empty
// next-session queue. Needs the connection and the settings view in the state store.
void setup_library(platform::shell::App& app);

#ifdef ZEDUV_TEST_HOOKS
// Test builds: `test_queue_breathing_pattern` fills the next-session slot as the MCP tool does.
bool handle_library_test_command(platform::shell::App& app, platform::shell::Invoke& call);
#endif

}  // namespace zeduv_lib::data
