#pragma once
// The breathing library in the running program: the database connection, the preset and playlist
// stores and the next-session queue in the state store, and the page commands that use them.

#include <expected>
#include <filesystem>
#include <string>

#include "platform/shell/app.hpp"

namespace zeduv_lib::data {

// Opens "zeduv.db" in the data directory and stores the shared connection, unless start-up already
// stored one. A failure is returned as the fatal start-up message ("failed to open database: ...").
std::expected<void, std::string> open_database(platform::shell::App& app, const std::filesystem::path& data_dir);

// After the settings are loaded: builds the preset store (which brings the built-in presets up to
// date), lets the live settings repair their preset references and saves them when that changed
// them, then stores both repositories, each behind its own asynchronous mutex, and an empty
// next-session queue. Needs the connection and the settings view in the state store.
void setup_library(platform::shell::App& app);

// Answers the ten library commands and `pop_queued_breathing_pattern`; false for other commands.
bool handle_library_command(platform::shell::App& app, platform::shell::Invoke& call);

}  // namespace zeduv_lib::data
