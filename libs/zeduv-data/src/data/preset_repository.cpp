/*
 * Stores breathing presets, built-in and custom, and keeps references to them valid. Constructing
 * the repository first brings the built-in rows in line with the presets the program knows; after
 * that, custom presets can be created, changed and removed, while rows with a known built-in key
 * are read-only. A preset counts as in use when the settings or a playlist section refer to it,
 * and both the synchronisation and remove respect that. The lookup at the end serves the settings:
 * it replaces or clears references to presets and playlists that no longer exist. The free helper
 * functions expect a connection that the caller has locked.
 */
#include "zeduv_data/data/preset_repository.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "platform/log/log.hpp"

namespace zeduv_data::data {

namespace sqlite = platform::sqlite;
namespace pj = platform::json;

namespace {

constexpr std::string_view kTarget = kBreathingPatternsTarget;
// preset_from_row reads these columns by position, 0 to 4, so the order here and the indices there
// must change together.
constexpr std::string_view kColumns = "id, builtin_key, label, description, pattern";
// Counts the first try as well, so at most three pauses of 250 ms are made, 750 ms in all.
constexpr int kSyncAttempts = 4;
constexpr auto kSyncRetryPause = std::chrono::milliseconds(250);

// One row of the column list; an unknown key makes a user preset (only left by a failed sync).
sqlite::Result<BreathCyclePreset> preset_from_row(const sqlite::Statement& row) {
    // Two layers: the outer result carries a read error, the inner optional is empty when the
    // column is NULL, which marks a custom preset.
    auto key = row.column_optional_text(1);
    if (!key) return std::unexpected(key.error());
    std::optional<BuiltinPreset> builtin;
    if (*key) {
        builtin = BuiltinPreset::from_key(**key);
        if (!builtin)
            platform::log::warn(kTarget, "unknown builtin preset key {}, treating it as custom",
                                platform::json::debug_quoted(**key));
    }
    auto id = row.column_int32(0);
    if (!id) return std::unexpected(id.error());
    auto label = row.column_text(2);
    if (!label) return std::unexpected(label.error());
    auto description = row.column_text(3);
    if (!description) return std::unexpected(description.error());
    // The pattern is stored as JSON text, so a row whose text can't be parsed fails here, and
    // find_all then fails as a whole.
    auto pattern = pattern_from_column(row, 4);
    if (!pattern) return std::unexpected(pattern.error());
    return BreathCyclePreset{*id, std::move(*label), std::move(*description), *pattern, builtin};
}

// Selects the built-in row by key and returns its id, or none when it is missing.
sqlite::Result<std::optional<std::int32_t>> builtin_id(sqlite::Connection& conn, BuiltinPreset preset) {
    // The id is looked up by key because the database assigns it; the key is what stays fixed in
    // the code.
    auto stmt = conn.prepare("SELECT id FROM breath_cycle_presets WHERE builtin_key = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind(1, preset.key()); !bound) return std::unexpected(bound.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::int32_t>{};
    auto id = stmt->column_int32(0);
    if (!id) return std::unexpected(id.error());
    return std::optional<std::int32_t>{*id};
}

// What happened to stored built-in rows whose key the program no longer knows: demoted ones were
// kept as custom presets, removed ones were deleted.
struct SyncCounts {
    int demoted = 0;
    int removed = 0;
};

// One attempt of the built-in synchronisation, in one transaction.
sqlite::Result<SyncCounts> try_sync_builtins(const SharedConnection& shared, const settings::SettingsAccess& settings) {
    // A snapshot of the ids the settings refer to, fetched anew on each attempt. is_in_use checks
    // it together with the playlist sections.
    const std::vector<std::int32_t> referenced = settings.referenced_preset_ids();
    auto conn = shared.lock();
    auto tx = sqlite::Transaction::begin(*conn);
    if (!tx) return std::unexpected(tx.error());
    for (BuiltinPreset preset : BuiltinPreset::all()) {
        // Updating on conflict keeps the existing row and its id, so settings and playlist
        // sections that refer to a built-in preset stay valid while its texts and pattern are
        // refreshed. Deleting and inserting again could give it another id. SQLite accepts this
        // conflict target only if builtin_key has a unique constraint or index.
        auto upserted = conn->execute(
            "INSERT INTO breath_cycle_presets (builtin_key, label, description, pattern) VALUES (?1, ?2, ?3, ?4) "
            "ON CONFLICT (builtin_key) DO UPDATE SET label = excluded.label, description = excluded.description, "
            "pattern = excluded.pattern",
            preset.key(), preset.label(), preset.description(), pattern_column_text(preset.pattern()));
        if (!upserted) return std::unexpected(upserted.error());
    }
    // The rows are collected first, and the inner scope ends the SELECT statement before the loop
    // below updates or deletes rows in the same table.
    std::vector<std::pair<std::int32_t, std::string>> stored;
    {
        auto stmt = conn->prepare("SELECT id, builtin_key FROM breath_cycle_presets WHERE builtin_key IS NOT NULL");
        if (!stmt) return std::unexpected(stmt.error());
        for (;;) {
            auto row = stmt->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            auto id = stmt->column_int32(0);
            if (!id) return std::unexpected(id.error());
            auto key = stmt->column_text(1);
            if (!key) return std::unexpected(key.error());
            stored.emplace_back(*id, std::move(*key));
        }
    }
    SyncCounts counts;
    for (const auto& [id, key] : stored) {
        // Keys the program still knows were refreshed by the upsert above; the rest of the loop
        // deals with retired ones only.
        if (BuiltinPreset::from_key(key)) continue;
        auto used = is_in_use(*conn, referenced, id);
        if (!used) return std::unexpected(used.error());
        // Clearing the key turns the row into a custom preset under the same id, so whatever
        // refers to it keeps working. From then on the repository's update accepts it.
        if (*used) {
            if (auto demoted = conn->execute("UPDATE breath_cycle_presets SET builtin_key = NULL WHERE id = ?1", id);
                !demoted)
                return std::unexpected(demoted.error());
            ++counts.demoted;
            platform::log::info(kTarget, "removed builtin preset {} (id {}) is in use, kept as a custom preset",
                                platform::json::debug_quoted(key), id);
        } else {
            if (auto deleted = conn->execute("DELETE FROM breath_cycle_presets WHERE id = ?1", id); !deleted)
                return std::unexpected(deleted.error());
            ++counts.removed;
            platform::log::info(kTarget, "removed builtin preset {} (id {}) deleted", platform::json::debug_quoted(key),
                                id);
        }
    }
    // The counts are returned only once the commit has succeeded. A busy error at this point also
    // leads to a new attempt, which starts from the beginning.
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return counts;
}

// Runs the synchronisation until it succeeds, fails for a reason other than a busy database, or
// has used up its attempts. The outcome is logged and not returned, so the repository comes up
// even when the sync failed and works with the rows already stored.
void sync_builtins(const SharedConnection& conn, const settings::SettingsAccess& settings) {
    for (int attempt = 1;; ++attempt) {
        auto synced = try_sync_builtins(conn, settings);
        if (synced) {
            platform::log::info(kTarget, "builtin presets synced: {} upserted, {} demoted, {} removed",
                                BuiltinPreset::all().size(), synced->demoted, synced->removed);
            return;
        }
        // Attempts 1 to 3 pause and try again on a busy or locked database. The fourth, like any
        // other kind of error, falls through to the error log. The lock taken inside the attempt
        // is released by then, so the pause doesn't hold it.
        if (synced.error().busy_or_locked() && attempt < kSyncAttempts) {
            platform::log::warn(kTarget, "builtin preset sync attempt {} found the database busy, retrying: {}",
                                attempt, synced.error());
            std::this_thread::sleep_for(kSyncRetryPause);
            continue;
        }
        platform::log::error(kTarget, "failed to sync builtin presets, keeping the stored ones: {}", synced.error());
        return;
    }
}

}  // namespace

// The counterpart of pattern_from_column: what this writes must be readable there, since the sync,
// create and update all store patterns through it.
std::string pattern_column_text(const BreathCyclePattern& pattern) { return pj::to_text(pattern); }

// Turns a parse failure into a conversion error of the database layer, so callers handle bad text
// in a column like any other failed read.
sqlite::Result<BreathCyclePattern> pattern_from_column(const sqlite::Statement& row, int column) {
    auto text = row.column_text(column);
    if (!text) return std::unexpected(text.error());
    auto pattern = pj::from_text<BreathCyclePattern>(*text);
    if (!pattern) return std::unexpected(sqlite::Error::conversion(pattern.error().message()));
    return *pattern;
}

// Whether `query`, a `SELECT EXISTS(...)` with the id as ?1, finds a row. A literal only: the
// tables and columns it names are the code's own.
template <std::size_t N>
sqlite::Result<bool> exists(sqlite::Connection& conn, const char (&query)[N], std::int32_t id) {
    // N counts the terminating zero of the literal, which must not become part of the SQL text.
    auto stmt = conn.prepare(std::string_view(query, N - 1));
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind(1, id); !bound) return std::unexpected(bound.error());
    // SELECT EXISTS yields exactly one row, holding 0 or 1, so only an error needs checking here
    // and the column can be read right away.
    if (auto row = stmt->step(); !row) return std::unexpected(row.error());
    return stmt->column_bool(0);
}

sqlite::Result<bool> preset_exists(sqlite::Connection& conn, std::int32_t id) {
    return exists(conn, "SELECT EXISTS(SELECT 1 FROM breath_cycle_presets WHERE id = ?1)", id);
}

sqlite::Result<bool> playlist_exists(sqlite::Connection& conn, std::int32_t id) {
    return exists(conn, "SELECT EXISTS(SELECT 1 FROM playlist WHERE id = ?1)", id);
}

// Looks through the settings' ids first, which needs no query, and asks the database about
// playlist sections only when the id isn't among them.
sqlite::Result<bool> is_in_use(sqlite::Connection& conn, const std::vector<std::int32_t>& referenced, std::int32_t id) {
    if (std::find(referenced.begin(), referenced.end(), id) != referenced.end()) return true;
    return exists(conn, "SELECT EXISTS(SELECT 1 FROM playlist_sections WHERE breath_cycle_preset_id = ?1)", id);
}

// ---- the repository ----

BreathCyclePresetRepository::BreathCyclePresetRepository(SharedConnection conn, settings::SharedSettingsAccess settings)
    : conn_(std::move(conn)), settings_(std::move(settings)) {
    // Runs in the body because it needs both members initialised. It can pause the constructing
    // thread between attempts when the database is busy.
    sync_builtins(conn_, *settings_);
}

RepositoryResult<BreathCyclePreset> BreathCyclePresetRepository::find_by_id(std::int32_t id) const {
    auto conn = conn_.lock();
    auto stmt = conn->prepare(fmt::format("SELECT {} FROM breath_cycle_presets WHERE id = ?1", kColumns));
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind(1, id); !bound) return std::unexpected(bound.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(RepositoryError::not_found(id));
    auto preset = preset_from_row(*stmt);
    if (!preset) return std::unexpected(preset.error());
    return std::move(*preset);
}

RepositoryResult<std::vector<BreathCyclePreset>> BreathCyclePresetRepository::find_all() const {
    auto conn = conn_.lock();
    auto stmt = conn->prepare(fmt::format("SELECT {} FROM breath_cycle_presets", kColumns));
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<BreathCyclePreset> presets;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto preset = preset_from_row(*stmt);
        if (!preset) return std::unexpected(preset.error());
        presets.push_back(std::move(*preset));
    }
    return presets;
}

RepositoryResult<BreathCyclePreset> BreathCyclePresetRepository::create(BreathCyclePresetCreatePayload payload) const {
    // Checked before the lock is taken, so an invalid pattern never reaches the database.
    if (auto valid = payload.pattern.validate(); !valid)
        return std::unexpected(RepositoryError::invalid(valid.error()));
    auto conn = conn_.lock();
    // builtin_key is left out and stays empty, which is why the returned preset carries nullopt:
    // everything created here is a custom preset.
    auto inserted = conn->execute("INSERT INTO breath_cycle_presets (label, description, pattern) VALUES (?1, ?2, ?3)",
                                  payload.label, payload.description, pattern_column_text(payload.pattern));
    if (!inserted) return std::unexpected(inserted.error());
    auto id = conn->last_insert_id32();
    if (!id) return std::unexpected(id.error());
    return BreathCyclePreset{*id, std::move(payload.label), std::move(payload.description), payload.pattern,
                             std::nullopt};
}

RepositoryResult<void> BreathCyclePresetRepository::update(BreathCyclePreset preset) const {
    if (auto valid = preset.pattern.validate(); !valid) return std::unexpected(RepositoryError::invalid(valid.error()));
    // find_by_id takes the lock itself and releases it on return, so this method must not lock
    // before the call. The stored row decides whether the preset is read-only, not the builtin_key
    // in the argument, which the caller could have set to anything.
    auto stored = find_by_id(preset.id);
    if (!stored) return std::unexpected(stored.error());
    if (stored->builtin_key) return std::unexpected(RepositoryError::read_only(preset.id));
    auto conn = conn_.lock();
    auto updated =
        conn->execute("UPDATE breath_cycle_presets SET label = ?1, description = ?2, pattern = ?3 WHERE id = ?4",
                      preset.label, preset.description, pattern_column_text(preset.pattern), preset.id);
    if (!updated) return std::unexpected(updated.error());
    return {};
}

// Refusals come in a fixed order: not_found for a missing id, read_only for a built-in preset,
// then in_use when the settings or a playlist section refer to it. Only a custom preset without
// references is deleted.
RepositoryResult<void> BreathCyclePresetRepository::remove(std::int32_t id) const {
    auto stored = find_by_id(id);
    if (!stored) return std::unexpected(stored.error());
    if (stored->builtin_key) return std::unexpected(RepositoryError::read_only(id));
    const std::vector<std::int32_t> referenced = settings_->referenced_preset_ids();
    auto conn = conn_.lock();
    auto used = is_in_use(*conn, referenced, id);
    if (!used) return std::unexpected(used.error());
    if (*used) return std::unexpected(RepositoryError::in_use(id));
    if (auto deleted = conn->execute("DELETE FROM breath_cycle_presets WHERE id = ?1", id); !deleted)
        return std::unexpected(deleted.error());
    return {};
}

// The lookup works on the connection locked here, so the guard has to stay alive until the repair
// is done. The lookup's own methods don't lock.
sqlite::Result<bool> BreathCyclePresetRepository::repair_settings_references() const {
    auto conn = conn_.lock();
    ConnectionPresetLookup lookup(*conn);
    return settings_->repair_preset_references(lookup);
}

// ---- the lookup ----

std::expected<bool, sqlite::Error> ConnectionPresetLookup::repair_pattern(settings::BreathingPatternConfig& pattern,
                                                                          std::string_view label) {
    // Returns true only when the pattern was changed; false covers an intact reference, a pattern
    // of another kind and a missing fallback.
    if (const auto* playlist = std::get_if<settings::BreathingPatternConfig::Playlist>(&pattern))
        return repair_playlist(pattern, *playlist, label);
    auto* chosen = std::get_if<settings::BreathingPatternConfig::Static>(&pattern);
    if (!chosen) return false;
    auto exists = preset_exists(conn_, chosen->preset_id);
    if (!exists) return std::unexpected(exists.error());
    if (*exists) return false;
    auto fallback = builtin_id(conn_, BuiltinPreset::JustBreathe);
    if (!fallback) return std::unexpected(fallback.error());
    // Without the built-in row, for instance after a failed sync, there is nothing valid to point
    // to, so the choice is left as it is.
    if (!*fallback) return false;
    platform::log::warn(kTarget, "{} preset {} does not exist, falling back to {}", label, chosen->preset_id,
                        **fallback);
    // Only the id changes; the countdown and rounds of the choice are kept.
    chosen->preset_id = **fallback;
    return true;
}

// A playlist that no longer exists (deleted while the settings played it) would leave every session
// without anything to play: the choice falls back to the built-in default preset for the default
// rounds, keeping its countdown.
std::expected<bool, sqlite::Error> ConnectionPresetLookup::repair_playlist(
    settings::BreathingPatternConfig& pattern, settings::BreathingPatternConfig::Playlist playlist,
    std::string_view label) {
    // The playlist arrives by value for a reason: assigning a Static to `pattern` below destroys
    // the variant alternative it was copied from, and its countdown is still needed then.
    auto exists = playlist_exists(conn_, playlist.playlist_id);
    if (!exists) return std::unexpected(exists.error());
    if (*exists) return false;
    auto fallback = builtin_id(conn_, BuiltinPreset::JustBreathe);
    if (!fallback) return std::unexpected(fallback.error());
    if (!*fallback) return false;
    platform::log::warn(kTarget, "{} playlist {} does not exist, falling back to preset {}", label,
                        playlist.playlist_id, **fallback);
    // Takes the rounds from a default-constructed config, which must hold the Static alternative,
    // as std::get throws std::bad_variant_access otherwise.
    const auto rounds = std::get<settings::BreathingPatternConfig::Static>(settings::BreathingPatternConfig{}).rounds;
    pattern = settings::BreathingPatternConfig::Static{
        .preset_id = **fallback, .countdown_seconds = playlist.countdown_seconds, .rounds = rounds};
    return true;
}

std::expected<bool, sqlite::Error> ConnectionPresetLookup::repair_optional(std::optional<std::int32_t>& preset_id,
                                                                           std::string_view label) {
    // An empty reference is valid. A dangling one is cleared and not replaced by a fallback, since
    // having no preset is allowed here.
    if (!preset_id) return false;
    auto exists = preset_exists(conn_, *preset_id);
    if (!exists) return std::unexpected(exists.error());
    if (*exists) return false;
    platform::log::warn(kTarget, "{} preset {} does not exist, clearing it", label, *preset_id);
    preset_id.reset();
    return true;
}

}  // namespace zeduv_data::data
