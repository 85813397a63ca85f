#pragma once
// The breathing library in the running program: the database connection, the preset and playlist
// stores and the next-session queue in the state store, and the page commands that use them.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/shell/app.hpp"

namespace zeduv_lib::data {

// Opens the database (unless start-up already placed the connection in the state store), builds
// the preset store (which brings the built-in presets up to date), repairs the settings' preset
// references, and stores both repositories, each behind its own asynchronous mutex, and an empty
// next-session queue. The settings view is the one in the state store (an interim view over
// default settings when the settings store has not placed one); `save_settings` runs when the
// repair changed the live settings. A failure to open the database is returned as the fatal
// start-up message.
std::expected<void, std::string> setup_library(platform::shell::App& app, const std::filesystem::path& data_dir,
                                               const std::function<void()>& save_settings = {});

// Answers the ten library commands and `pop_queued_breathing_pattern`; false for other commands.
bool handle_library_command(platform::shell::App& app, platform::shell::Invoke& call);

}  // namespace zeduv_lib::data
