// The eight schema migrations of "zeduv.db", stored exactly as they ran on every
// database ever written: never edit a script that has shipped; add a new one instead.

#include "zeduv_data/data/migrations.hpp"

namespace zeduv_data::data {

// Supplies the ordered SQL that migrate_schema hands to migrate_to_latest while foreign key
// enforcement is off, each script building on the tables its predecessors left. The array's length
// is kSchemaVersion, so a script added without raising it fails to compile, whereas raising it
// alone leaves an empty last entry. Order also matters inside a script: the second fills
// builtin_key from is_builtin before dropping that column, so a built-in row with id 2 becomes
// 'box', one with id 9 becomes 'legacy_9', and custom rows stay NULL, which SQLite's unique index
// accepts any number of times. Columns added as NOT NULL carry defaults because existing rows need
// a value.
const std::array<std::string_view, kSchemaVersion> kMigrations = {
    // Migration 1
    R"sql(-- Baseline: the schema as it was created ad hoc by the repositories before
-- versioned migrations existed. `IF NOT EXISTS` lets databases created by those
-- older builds (user_version = 0, tables present) adopt this version as a no-op.

CREATE TABLE IF NOT EXISTS breath_cycle_presets (
    id            INTEGER PRIMARY KEY,
    is_builtin    BOOLEAN NOT NULL,
    label         TEXT NOT NULL,
    description   TEXT NOT NULL,
    pattern       JSON NOT NULL
);

CREATE TABLE IF NOT EXISTS playlist (
    id                  INTEGER PRIMARY KEY,
    name                TEXT NOT NULL,
    description         TEXT NOT NULL,
    countdown_seconds   INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS playlist_sections (
    playlist_id                             INTEGER,
    breath_cycle_preset_id                  INTEGER,
    rounds                                  INTEGER NOT NULL DEFAULT 1,
    seq                                     INTEGER NOT NULL,
    PRIMARY KEY (playlist_id, seq),
    FOREIGN KEY (playlist_id)               REFERENCES playlist(id)             ON DELETE CASCADE,
    FOREIGN KEY (breath_cycle_preset_id)    REFERENCES breath_cycle_presets(id) ON DELETE CASCADE
);

-- The sequence/phase tree is stored as one JSON column: it is written once per
-- session and always read back whole, so normalising it into child tables
-- would only add joins.
CREATE TABLE IF NOT EXISTS breath_session_stats (
    id              INTEGER PRIMARY KEY,
    started_date    TEXT NOT NULL,
    completed_date  TEXT,
    completion_type TEXT,
    sequences       JSON NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_breath_session_stats_started
    ON breath_session_stats (started_date);
)sql",
    // Migration 2
    R"sql(-- Built-in presets are identified by a stable key (`BuiltinPreset::key()`)
-- instead of a hardcoded id, and `is_builtin` becomes `builtin_key IS NOT NULL`.

ALTER TABLE breath_cycle_presets ADD COLUMN builtin_key TEXT;

-- Frozen snapshot of every builtin that ever had a hardcoded id. Do not derive
-- this from the enum. Ids 4 and 5 were only ever builtins on unreleased builds;
-- on shipped installs those ids are custom presets (is_builtin = 0) and are left
-- alone. Unknown builtins get a key the boot sync doesn't recognise, so it
-- demotes or deletes them like any removed builtin.
UPDATE breath_cycle_presets
SET builtin_key = CASE id
    WHEN 1 THEN 'just_breathe'
    WHEN 2 THEN 'box'
    WHEN 3 THEN '4_7_8'
    WHEN 4 THEN 'trikona_a'
    WHEN 5 THEN 'trikona_b'
    ELSE 'legacy_' || id
END
WHERE is_builtin = 1;

CREATE UNIQUE INDEX idx_breath_cycle_presets_builtin_key
    ON breath_cycle_presets (builtin_key);

ALTER TABLE breath_cycle_presets DROP COLUMN is_builtin;
)sql",
    // Migration 3
    R"sql(-- User authored breathing visualizations: an ES module run in the sandboxed
-- visualization runner (`sandbox/runner.html`). `revision` increments on every
-- update so a runtime error can be matched to the source that produced it.

CREATE TABLE custom_visualization (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    source TEXT NOT NULL,
    revision INTEGER NOT NULL DEFAULT 1,
    last_error JSON,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
)sql",
    // Migration 4
    R"sql(-- Whether the app draws the phase countdown in the centre, on top of the
-- module. Existing visualizations were made without it in mind, so it's off.

ALTER TABLE custom_visualization ADD COLUMN show_counter BOOLEAN NOT NULL DEFAULT 0;
)sql",
    // Migration 5
    R"sql(-- Where the app draws the phase countdown, relative to the centre of the
-- visualization, in fractions of its shorter side (x right, y down). Existing
-- visualizations get the centre, where the counter has always been.

ALTER TABLE custom_visualization ADD COLUMN counter_offset_x REAL NOT NULL DEFAULT 0;
ALTER TABLE custom_visualization ADD COLUMN counter_offset_y REAL NOT NULL DEFAULT 0;
)sql",
    // Migration 6
    R"sql(-- The colour of the phase countdown, as `#rgb` or `#rrggbb`, for modules whose
-- palette the default violet doesn't suit. NULL is the default colour.

ALTER TABLE custom_visualization ADD COLUMN counter_color TEXT;
)sql",
    // Migration 7
    R"sql(CREATE TABLE IF NOT EXISTS app_meta (
    key TEXT PRIMARY KEY NOT NULL,
    value TEXT NOT NULL
);
)sql",
    // Migration 8
    R"sql(-- The get-ready countdown moved into the settings file, next to the selected
-- preset or playlist (`BreathingPatternConfig`), so presets and playlists keep
-- it in one place.

ALTER TABLE playlist DROP COLUMN countdown_seconds;
)sql",
};

}  // namespace zeduv_data::data
