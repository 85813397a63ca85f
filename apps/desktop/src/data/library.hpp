#pragma once
// The breathing library in the running program: the preset and playlist stores and the
// next-session queue in the state store.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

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
// them (with `repair`: a database in memory holds none of the user's presets and playlists, so
// nothing is repaired against it), then stores both repositories, each behind its own asynchronous
// mutex, and an empty next-session queue. Needs the connection and the settings view in the state
// store.
void setup_library(platform::shell::App& app, bool repair);

// Lets the live settings replace references to presets and playlists that no longer exist (a
// main pattern that plays a deleted playlist falls back to the built-in default preset). When that
// changed them they are saved, and with `announce` "settings-changed" tells the open pages. Any
// thread; takes the connection's lock, then the settings'.
void repair_settings_references(platform::shell::App& app, bool announce);

// `playlist_delete`: deletes the playlist, then repairs the settings when they played it.
boost::asio::awaitable<std::expected<void, std::string>> delete_playlist(platform::shell::App& app, std::int32_t id);

// For a run that started on a database in memory (it could not be used at start): tries to open
// "zeduv.db" in `data_dir` again, 2 s after start-up and then twice as long each time, up to every
// 5 minutes. Once it opens, it takes the place of the one in memory: the built-in presets are
// brought up to date in it, the settings' references repaired, `opened` runs (the statistics
// write the sessions they kept), a line is logged and "data-changed" tells the pages. Returns at
// once; the attempts run on the run time.
void take_database_again(platform::shell::App& app, std::filesystem::path data_dir, std::function<void()> opened);

// The next-session queue's command and the ten commands over the preset and playlist stores;
// "data-changed".
void register_commands(ipc::CommandTable& commands, ipc::EventRegistry& events);

#ifdef ZEDUV_TEST_HOOKS
// `test_queue_breathing_pattern` fills the next-session slot as the MCP tool does.
void register_test_commands(ipc::CommandTable& commands);
#endif

}  // namespace zeduv_lib::data
