#pragma once
// The library commands the pages call: five over the preset store and five over the playlist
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

// A store as the state store keeps it, with the five commands over it, written once. Each
// operation runs on the calling worker thread while the store's mutex is held; a failure is
// logged and rendered before the mutex is released.
template <class Store>
class LibraryStore : public RepositoryMutex<Store> {
public:
    using Names = LibraryCommandNames<Store>;
    using Entity = typename Names::Entity;
    using Payload = typename Names::Payload;
    using RepositoryMutex<Store>::RepositoryMutex;

    boost::asio::awaitable<CommandResult<Entity>> find_by_id(std::int32_t id) const {
        auto store = co_await this->lock();
        auto found = store->find_by_id(id);
        if (!found)
            co_return std::unexpected(failed(platform::log::Level::Debug, Names::find_by_id, id, found.error()));
        co_return std::move(*found);
    }

    boost::asio::awaitable<CommandResult<std::vector<Entity>>> find_all() const {
        auto store = co_await this->lock();
        auto all = store->find_all();
        if (!all) co_return std::unexpected(failed(Names::find_all, all.error()));
        co_return std::move(*all);
    }

    boost::asio::awaitable<CommandResult<Entity>> create(Payload entity) const {
        auto store = co_await this->lock();
        auto created = store->create(std::move(entity));
        if (!created) co_return std::unexpected(failed(Names::create, created.error()));
        co_return std::move(*created);
    }

    boost::asio::awaitable<CommandResult<void>> update(Entity entity) const {
        auto store = co_await this->lock();
        auto updated = store->update(std::move(entity));
        if (!updated) co_return std::unexpected(failed(Names::update, updated.error()));
        co_return CommandResult<void>{};
    }

    boost::asio::awaitable<CommandResult<void>> remove(std::int32_t id) const {
        auto store = co_await this->lock();
        auto removed = store->remove(id);
        if (!removed)
            co_return std::unexpected(failed(platform::log::Level::Error, Names::remove, id, removed.error()));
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

using PresetStore = LibraryStore<BreathCyclePresetRepository>;
using PlaylistStore = LibraryStore<PlaylistRepository>;

}  // namespace zeduv_data::data
