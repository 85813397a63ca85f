#pragma once
// The ten library commands the pages call: five over the preset store and five over the playlist
// store. Each runs one store operation while holding the store's asynchronous mutex, logs a
// failure, and answers with the result or the error's text. They announce nothing: the page that
// made a change refreshes its own view.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/log/log.hpp"
#include "zeduv_data/data/breathing_patterns.hpp"
#include "zeduv_data/data/playlist.hpp"
#include "zeduv_data/data/preset_repository.hpp"
#include "zeduv_data/data/repository_mutex.hpp"

namespace zeduv_data::data {

using PresetStore = RepositoryMutex<BreathCyclePresetRepository>;
using PlaylistStore = RepositoryMutex<PlaylistRepository>;

// What tells the two instances of the command family apart.
template <class Store>
struct LibraryCommandNames;

template <>
struct LibraryCommandNames<BreathCyclePresetRepository> {
    using Entity = BreathCyclePreset;
    using Payload = BreathCyclePresetCreatePayload;
    static constexpr std::string_view target = kBreathingPatternsTarget;
    static constexpr std::string_view find_by_id = "breath_cycle_preset_find_by_id";
    static constexpr std::string_view find_all = "breath_cycle_preset_find_all";
    static constexpr std::string_view create = "breath_cycle_preset_create";
    static constexpr std::string_view update = "breath_cycle_preset_update";
    static constexpr std::string_view remove = "breath_cycle_preset_delete";
};

template <>
struct LibraryCommandNames<PlaylistRepository> {
    using Entity = Playlist;
    using Payload = PlaylistCreatePayload;
    static constexpr std::string_view target = kPlaylistTarget;
    static constexpr std::string_view find_by_id = "playlist_find_by_id";
    static constexpr std::string_view find_all = "playlist_find_all";
    static constexpr std::string_view create = "playlist_create";
    static constexpr std::string_view update = "playlist_update";
    static constexpr std::string_view remove = "playlist_delete";
};

// The five commands over one store, written once. The store operation runs on the calling worker
// thread while the store's mutex is held; the failure is logged and rendered before it is released.
template <class Store>
struct LibraryCommands {
    using Names = LibraryCommandNames<Store>;
    using Entity = typename Names::Entity;
    using Payload = typename Names::Payload;

    static boost::asio::awaitable<CommandResult<Entity>> find_by_id(const RepositoryMutex<Store>& repo, std::int32_t id) {
        auto store = co_await repo.lock();
        auto found = store->find_by_id(id);
        if (!found) co_return std::unexpected(failed(platform::log::Level::Debug, Names::find_by_id, id, found.error()));
        co_return std::move(*found);
    }

    static boost::asio::awaitable<CommandResult<std::vector<Entity>>> find_all(const RepositoryMutex<Store>& repo) {
        auto store = co_await repo.lock();
        auto all = store->find_all();
        if (!all) co_return std::unexpected(failed(Names::find_all, all.error()));
        co_return std::move(*all);
    }

    static boost::asio::awaitable<CommandResult<Entity>> create(const RepositoryMutex<Store>& repo, Payload entity) {
        auto store = co_await repo.lock();
        auto created = store->create(std::move(entity));
        if (!created) co_return std::unexpected(failed(Names::create, created.error()));
        co_return std::move(*created);
    }

    static boost::asio::awaitable<CommandResult<void>> update(const RepositoryMutex<Store>& repo, Entity entity) {
        auto store = co_await repo.lock();
        auto updated = store->update(std::move(entity));
        if (!updated) co_return std::unexpected(failed(Names::update, updated.error()));
        co_return CommandResult<void>{};
    }

    static boost::asio::awaitable<CommandResult<void>> remove(const RepositoryMutex<Store>& repo, std::int32_t id) {
        auto store = co_await repo.lock();
        auto removed = store->remove(id);
        if (!removed) co_return std::unexpected(failed(platform::log::Level::Error, Names::remove, id, removed.error()));
        co_return CommandResult<void>{};
    }

private:
    // "{command} failed id={id}: {error}"; the entity is never logged.
    static std::string failed(platform::log::Level level, std::string_view command, std::int32_t id,
                              const RepositoryError& error) {
        std::string text = error.text();
        platform::log::log(level, Names::target, "{} failed id={}: {}", command, id, text);
        return text;
    }
    // "{command} failed: {error}"
    static std::string failed(std::string_view command, const RepositoryError& error) {
        std::string text = error.text();
        platform::log::error(Names::target, "{} failed: {}", command, text);
        return text;
    }
};

using PresetCommands = LibraryCommands<BreathCyclePresetRepository>;
using PlaylistCommands = LibraryCommands<PlaylistRepository>;

// The ten command bodies under their command names; `repo` comes from the state store.
inline boost::asio::awaitable<CommandResult<BreathCyclePreset>> breath_cycle_preset_find_by_id(const PresetStore& repo,
                                                                                              std::int32_t id) {
    return PresetCommands::find_by_id(repo, id);
}
inline boost::asio::awaitable<CommandResult<std::vector<BreathCyclePreset>>> breath_cycle_preset_find_all(
    const PresetStore& repo) {
    return PresetCommands::find_all(repo);
}
inline boost::asio::awaitable<CommandResult<BreathCyclePreset>> breath_cycle_preset_create(
    const PresetStore& repo, BreathCyclePresetCreatePayload entity) {
    return PresetCommands::create(repo, std::move(entity));
}
inline boost::asio::awaitable<CommandResult<void>> breath_cycle_preset_update(const PresetStore& repo,
                                                                             BreathCyclePreset entity) {
    return PresetCommands::update(repo, std::move(entity));
}
inline boost::asio::awaitable<CommandResult<void>> breath_cycle_preset_delete(const PresetStore& repo, std::int32_t id) {
    return PresetCommands::remove(repo, id);
}
inline boost::asio::awaitable<CommandResult<Playlist>> playlist_find_by_id(const PlaylistStore& repo, std::int32_t id) {
    return PlaylistCommands::find_by_id(repo, id);
}
inline boost::asio::awaitable<CommandResult<std::vector<Playlist>>> playlist_find_all(const PlaylistStore& repo) {
    return PlaylistCommands::find_all(repo);
}
inline boost::asio::awaitable<CommandResult<Playlist>> playlist_create(const PlaylistStore& repo,
                                                                      PlaylistCreatePayload entity) {
    return PlaylistCommands::create(repo, std::move(entity));
}
inline boost::asio::awaitable<CommandResult<void>> playlist_update(const PlaylistStore& repo, Playlist entity) {
    return PlaylistCommands::update(repo, std::move(entity));
}
inline boost::asio::awaitable<CommandResult<void>> playlist_delete(const PlaylistStore& repo, std::int32_t id) {
    return PlaylistCommands::remove(repo, id);
}

}  // namespace zeduv_data::data
