// The breathing-library commands of the table. The stores and the queue come from the state
// store; the bodies hold the store's asynchronous mutex for the whole call.
#include "ipc/builder.hpp"
#include "zeduv_data/data/library_commands.hpp"
#include "zeduv_data/data/queued_pattern.hpp"

namespace zeduv_lib::ipc {

namespace {
namespace zd = zeduv_data::data;
template <class T>
using Task = asio::awaitable<zd::CommandResult<T>>;

std::optional<zd::QueuedPattern> pop_queued_breathing_pattern(zd::NextBreathSessionQueue& queue) {
    return zd::pop_queued_breathing_pattern(queue);
}

Task<zd::BreathCyclePreset> preset_find_by_id(zd::PresetStore& repo, std::int32_t id) {
    return zd::breath_cycle_preset_find_by_id(repo, id);
}
Task<std::vector<zd::BreathCyclePreset>> preset_find_all(zd::PresetStore& repo) {
    return zd::breath_cycle_preset_find_all(repo);
}
Task<zd::BreathCyclePreset> preset_create(zd::PresetStore& repo, zd::BreathCyclePresetCreatePayload entity) {
    return zd::breath_cycle_preset_create(repo, std::move(entity));
}
Task<void> preset_update(zd::PresetStore& repo, zd::BreathCyclePreset entity) {
    return zd::breath_cycle_preset_update(repo, std::move(entity));
}
Task<void> preset_delete(zd::PresetStore& repo, std::int32_t id) { return zd::breath_cycle_preset_delete(repo, id); }

Task<zd::Playlist> playlist_find_by_id(zd::PlaylistStore& repo, std::int32_t id) {
    return zd::playlist_find_by_id(repo, id);
}
Task<std::vector<zd::Playlist>> playlist_find_all(zd::PlaylistStore& repo) { return zd::playlist_find_all(repo); }
Task<zd::Playlist> playlist_create(zd::PlaylistStore& repo, zd::PlaylistCreatePayload entity) {
    return zd::playlist_create(repo, std::move(entity));
}
Task<void> playlist_update(zd::PlaylistStore& repo, zd::Playlist entity) {
    return zd::playlist_update(repo, std::move(entity));
}
Task<void> playlist_delete(zd::PlaylistStore& repo, std::int32_t id) { return zd::playlist_delete(repo, id); }
}  // namespace

void register_library_commands(CommandTable& commands) {
    commands.on_main("pop_queued_breathing_pattern", args(), &pop_queued_breathing_pattern,
                     " Takes the next queued breathing session pattern if any.");
    commands.as_task("breath_cycle_preset_find_by_id", args("id"), &preset_find_by_id);
    commands.as_task("breath_cycle_preset_find_all", args(), &preset_find_all);
    commands.as_task("breath_cycle_preset_create", args("entity"), &preset_create);
    commands.as_task("breath_cycle_preset_update", args("entity"), &preset_update);
    commands.as_task("breath_cycle_preset_delete", args("id"), &preset_delete);
    commands.as_task("playlist_find_by_id", args("id"), &playlist_find_by_id);
    commands.as_task("playlist_find_all", args(), &playlist_find_all);
    commands.as_task("playlist_create", args("entity"), &playlist_create);
    commands.as_task("playlist_update", args("entity"), &playlist_update);
    commands.as_task("playlist_delete", args("id"), &playlist_delete);
}

}  // namespace zeduv_lib::ipc
