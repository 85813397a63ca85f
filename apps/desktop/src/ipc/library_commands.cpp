// The breathing-library commands of the table: members of the stores and the queue in the state
// store; the stores' commands hold the store's asynchronous mutex for the whole call.
#include "ipc/builder.hpp"
#include "zeduv_data/data/library_commands.hpp"
#include "zeduv_data/data/queued_pattern.hpp"

namespace zeduv_lib::ipc {

void register_library_commands(CommandTable& commands) {
    namespace zd = zeduv_data::data;
    commands.on_main("pop_queued_breathing_pattern", args(), &zd::NextBreathSessionQueue::take,
                     " Takes the next queued breathing session pattern if any.");
    commands.as_task("breath_cycle_preset_find_by_id", args("id"), &zd::PresetStore::find_by_id);
    commands.as_task("breath_cycle_preset_find_all", args(), &zd::PresetStore::find_all);
    commands.as_task("breath_cycle_preset_create", args("entity"), &zd::PresetStore::create);
    commands.as_task("breath_cycle_preset_update", args("entity"), &zd::PresetStore::update);
    commands.as_task("breath_cycle_preset_delete", args("id"), &zd::PresetStore::remove);
    commands.as_task("playlist_find_by_id", args("id"), &zd::PlaylistStore::find_by_id);
    commands.as_task("playlist_find_all", args(), &zd::PlaylistStore::find_all);
    commands.as_task("playlist_create", args("entity"), &zd::PlaylistStore::create);
    commands.as_task("playlist_update", args("entity"), &zd::PlaylistStore::update);
    commands.as_task("playlist_delete", args("id"), &zd::PlaylistStore::remove);
}

}  // namespace zeduv_lib::ipc
