#pragma once
// The breathing library in the running program: the preset and playlist stores and the
// next-session queue in the state store.

#include <expected>
#include <filesystem>
#include <string>

#include "platform/shell/app.hpp"

namespace zeduv_lib::ipc {
class CommandTable;
class EventRegistry;
}  // namespace zeduv_lib::ipc

namespace zeduv_lib::data {

// Announces that an MCP tool changed a preset or a playlist (payload null).
struct DataChanged {
    static constexpr std::string_view kTypeName = "DataChanged";
    static constexpr bool kUnit = true;
};

// After the settings are loaded: builds the preset store (which brings the built-in presets up to
// date), lets the live settings repair their preset references and saves them when that changed
// them, then stores both repositories, each behind its own asynchronous mutex, and an empty
// next-session queue. Needs the connection and the settings view in the state store.
void setup_library(platform::shell::App& app);

// The next-session queue's command and the ten commands over the preset and playlist stores;
// "data-changed".
void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events);

#ifdef ZEDUV_TEST_HOOKS
// `test_queue_breathing_pattern` fills the next-session slot as the MCP tool does.
void register_test_commands(ipc::CommandTable& commands);
#endif

}  // namespace zeduv_lib::data
