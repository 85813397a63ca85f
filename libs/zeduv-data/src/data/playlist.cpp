/*
 * Reads and writes playlists, each a row in the playlist table plus its ordered rows in
 * playlist_sections. Reads build the playlist from its own row first and then fill in the sections
 * with a second query. Writes check the rounds before they touch the database, then change both
 * tables inside one transaction, so that a playlist and its sections are committed together. The
 * helpers work on a connection the calling method has already locked and don't lock it themselves.
 */
#include "zeduv_data/data/playlist.hpp"

#include <utility>

#include <fmt/format.h>

#include "zeduv_data/settings/pattern.hpp"

namespace zeduv_data::data {

namespace sqlite = platform::sqlite;

namespace {

// The sections of one playlist in ascending seq; a playlist without sections yields none.
sqlite::Result<std::vector<PlaylistSection>> read_sections(sqlite::Connection& conn, std::int32_t playlist_id) {
    auto stmt = conn.prepare(
        "SELECT breath_cycle_preset_id, rounds, seq FROM playlist_sections WHERE playlist_id = ?1 ORDER BY seq ASC");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind(1, playlist_id); !bound) return std::unexpected(bound.error());
    std::vector<PlaylistSection> sections;
    // A step has three outcomes: an error, a row, or the end of the rows. The first check catches
    // the error and `!*row` the end, so a failed read is never returned as a shorter list.
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        PlaylistSection section;
        // Pairs each column index with the member it fills, so 0, 1 and 2 must follow the order of
        // the SELECT list above. A column added there needs its own pair here.
        for (auto [column, member] : {std::pair{0, &PlaylistSection::breath_cycle_preset_id},
                                      std::pair{1, &PlaylistSection::rounds}, std::pair{2, &PlaylistSection::seq}}) {
            auto value = stmt->column_int32(column);
            if (!value) return std::unexpected(value.error());
            section.*member = *value;
        }
        sections.push_back(section);
    }
    return sections;
}

// The columns id, name, description of the current row, sections not yet read.
sqlite::Result<Playlist> playlist_from_row(const sqlite::Statement& row) {
    auto id = row.column_int32(0);
    if (!id) return std::unexpected(id.error());
    auto name = row.column_text(1);
    if (!name) return std::unexpected(name.error());
    auto description = row.column_text(2);
    if (!description) return std::unexpected(description.error());
    return Playlist{*id, std::move(*name), std::move(*description), {}};
}

sqlite::Result<void> insert_sections(sqlite::Connection& conn, std::int32_t playlist_id,
                                     const std::vector<PlaylistSection>& sections) {
    // Nothing to prepare without sections; the caller goes on to commit a playlist that has none.
    if (sections.empty()) return {};
    auto stmt = conn.prepare(
        "INSERT INTO playlist_sections (playlist_id, breath_cycle_preset_id, rounds, seq) VALUES (?1, ?2, ?3, ?4)");
    if (!stmt) return std::unexpected(stmt.error());
    for (const PlaylistSection& section : sections) {
        if (auto bound = stmt->bind_all(playlist_id, section.breath_cycle_preset_id, section.rounds, section.seq);
            !bound)
            return bound;
        if (auto ran = stmt->run(); !ran) return ran;
        // The statement is prepared once and reused. SQLite refuses new bindings on a statement
        // that has been stepped until it is reset.
        if (auto reset = stmt->reset(); !reset) return reset;
    }
    return {};
}

// A section's rounds within a session's bounds. Beyond them the breathing page would plan and
// record a section without end, and a negative count means nothing.
RepositoryResult<void> check_rounds(const std::vector<PlaylistSection>& sections) {
    for (const PlaylistSection& section : sections) {
        // Negative counts must be caught before the cast below: -1 would turn into 4294967295 and
        // be judged as a count that is too high.
        if (section.rounds < 0)
            return std::unexpected(RepositoryError::invalid("A playlist section can't have fewer than 0 rounds."));
        if (static_cast<std::uint32_t>(section.rounds) > settings::kRoundsMax)
            return std::unexpected(RepositoryError::invalid(
                fmt::format("A playlist section can have at most {} rounds.", settings::kRoundsMax)));
    }
    return {};
}

}  // namespace

RepositoryResult<Playlist> PlaylistRepository::find_by_id(std::int32_t id) const {
    auto conn = conn_.lock();
    auto stmt = conn->prepare("SELECT id, name, description FROM playlist WHERE id = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind(1, id); !bound) return std::unexpected(bound.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(RepositoryError::not_found(id));
    auto playlist = playlist_from_row(*stmt);
    if (!playlist) return std::unexpected(playlist.error());
    auto sections = read_sections(*conn, id);
    if (!sections) return std::unexpected(sections.error());
    playlist->sections = std::move(*sections);
    return std::move(*playlist);
}

RepositoryResult<std::vector<Playlist>> PlaylistRepository::find_all() const {
    auto conn = conn_.lock();
    // There is no ORDER BY, so callers can't rely on the order of the playlists.
    auto stmt = conn->prepare("SELECT id, name, description FROM playlist");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<Playlist> playlists;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto playlist = playlist_from_row(*stmt);
        if (!playlist) return std::unexpected(playlist.error());
        // One more query per playlist, run while the outer statement is still between two rows.
        // SQLite allows several open statements on one connection.
        auto sections = read_sections(*conn, playlist->id);
        if (!sections) return std::unexpected(sections.error());
        playlist->sections = std::move(*sections);
        playlists.push_back(std::move(*playlist));
    }
    return playlists;
}

RepositoryResult<Playlist> PlaylistRepository::create(PlaylistCreatePayload payload) const {
    if (auto valid = check_rounds(payload.sections); !valid) return std::unexpected(valid.error());
    auto conn = conn_.lock();
    // Only the commit at the end makes the new rows permanent, so it must stay after the section
    // inserts. A failure in between returns without committing.
    auto tx = sqlite::Transaction::begin(*conn);
    if (!tx) return std::unexpected(tx.error());
    if (auto inserted = conn->execute("INSERT INTO playlist (name, description) VALUES (?1, ?2)", payload.name,
                                      payload.description);
        !inserted)
        return std::unexpected(inserted.error());
    // Must be read before the sections are inserted, since a later insert on this connection can
    // replace the last insert id.
    auto id = conn->last_insert_id32();
    if (!id) return std::unexpected(id.error());
    if (auto sections = insert_sections(*conn, *id, payload.sections); !sections)
        return std::unexpected(sections.error());
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return Playlist{*id, std::move(payload.name), std::move(payload.description), std::move(payload.sections)};
}

RepositoryResult<void> PlaylistRepository::update(Playlist playlist) const {
    if (auto valid = check_rounds(playlist.sections); !valid) return valid;
    auto conn = conn_.lock();
    auto tx = sqlite::Transaction::begin(*conn);
    if (!tx) return std::unexpected(tx.error());
    if (auto updated = conn->execute("UPDATE playlist SET name = ?1, description = ?2 WHERE id = ?3", playlist.name,
                                     playlist.description, playlist.id);
        !updated)
        return std::unexpected(updated.error());
    // Counts the rows the UPDATE matched, so it has to be read before the DELETE below. SQLite
    // counts a matched row even when its values stay the same, so 0 means that the id doesn't
    // exist.
    if (conn->changes() == 0) {
        tx->rollback();
        return std::unexpected(RepositoryError::not_found(playlist.id));
    }
    // Sections are replaced as a whole: the old rows go and the given list is inserted afresh. An
    // empty list therefore leaves the playlist without sections.
    if (auto cleared = conn->execute("DELETE FROM playlist_sections WHERE playlist_id = ?1", playlist.id); !cleared)
        return std::unexpected(cleared.error());
    if (auto sections = insert_sections(*conn, playlist.id, playlist.sections); !sections)
        return std::unexpected(sections.error());
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return {};
}

RepositoryResult<void> PlaylistRepository::remove(std::int32_t id) const {
    auto conn = conn_.lock();
    // An id that isn't stored deletes nothing and still counts as success, unlike in update, which
    // answers not_found.
    if (auto deleted = conn->execute("DELETE FROM playlist WHERE id = ?1", id); !deleted)
        return std::unexpected(deleted.error());
    return {};
}

}  // namespace zeduv_data::data
