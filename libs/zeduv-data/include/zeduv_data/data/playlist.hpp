#pragma once
// Playlists: named, ordered series of sections, each running one preset for a number of rounds,
// stored in the tables `playlist` and `playlist_sections`.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/describe.hpp"
#include "zeduv_data/data/database.hpp"
#include "zeduv_data/data/repository.hpp"
#include "zeduv_data/settings/access.hpp"

namespace zeduv_data::data {

// Log target of the playlist store's commands.
inline constexpr std::string_view kPlaylistTarget = "zeduv_data::data::playlist";

struct PlaylistSection {
    std::int32_t breath_cycle_preset_id{};
    // Breath cycles of the preset to run.
    std::int32_t rounds{};
    // Position in the playlist, starting at 0.
    std::int32_t seq{};

    friend bool operator==(const PlaylistSection&, const PlaylistSection&) = default;
};

struct Playlist {
    std::int32_t id{};
    std::string name;
    std::string description;
    // In ascending `seq` when read from the database.
    std::vector<PlaylistSection> sections;

    friend bool operator==(const Playlist&, const Playlist&) = default;
};

struct PlaylistCreatePayload {
    std::string name;
    std::string description;
    std::vector<PlaylistSection> sections;

    friend bool operator==(const PlaylistCreatePayload&, const PlaylistCreatePayload&) = default;
};

class PlaylistRepository {
public:
    // Does no database work. It never consults the settings: the playlist they play can be
    // deleted like any other.
    explicit PlaylistRepository(SharedConnection conn) : conn_(std::move(conn)) {}

    RepositoryResult<Playlist> find_by_id(std::int32_t id) const;
    RepositoryResult<std::vector<Playlist>> find_all() const;
    // Sections are stored as given (not renumbered or sorted); all or nothing. A section's rounds
    // keep a session's bounds, 0 (the section is off) to 1000; a playlist with a section outside
    // them is refused as invalid, naming the bound.
    RepositoryResult<Playlist> create(PlaylistCreatePayload payload) const;
    // Name, description and the whole list of sections are replaced together, or nothing is; the
    // rounds are checked as for `create`.
    RepositoryResult<void> update(Playlist playlist) const;
    // A missing id succeeds; the playlist that the settings play goes like any other.
    RepositoryResult<void> remove(std::int32_t id) const;

private:
    SharedConnection conn_;
};

static_assert(Repository<PlaylistRepository, Playlist, PlaylistCreatePayload>);

}  // namespace zeduv_data::data

namespace platform::json {

template <>
inline const auto description<zeduv_data::data::PlaylistSection> = record<zeduv_data::data::PlaylistSection>(
    "PlaylistSection", "zeduv_data::data::playlist",
    field("breath_cycle_preset_id", &zeduv_data::data::PlaylistSection::breath_cycle_preset_id),
    field("rounds", &zeduv_data::data::PlaylistSection::rounds).doc(" Breath cycles of the preset to run."),
    field("seq", &zeduv_data::data::PlaylistSection::seq).doc(" Position in the playlist, starting at 0."));

template <>
inline const auto description<zeduv_data::data::Playlist> = record<zeduv_data::data::Playlist>(
    "Playlist", "zeduv_data::data::playlist", field("id", &zeduv_data::data::Playlist::id),
    field("name", &zeduv_data::data::Playlist::name), field("description", &zeduv_data::data::Playlist::description),
    field("sections", &zeduv_data::data::Playlist::sections));

template <>
inline const auto description<zeduv_data::data::PlaylistCreatePayload> =
    record<zeduv_data::data::PlaylistCreatePayload>("PlaylistCreatePayload", "zeduv_data::data::playlist",
                                                    field("name", &zeduv_data::data::PlaylistCreatePayload::name),
                                                    field("description",
                                                          &zeduv_data::data::PlaylistCreatePayload::description),
                                                    field("sections",
                                                          &zeduv_data::data::PlaylistCreatePayload::sections));

}  // namespace platform::json
