// Start-up cost of the database: opening and migrating a new file, and adopting an old
// (version 0) database that holds 10,000 rows.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <benchmark/benchmark.h>

#include "zeduv_test/files.hpp"

#include "platform/log/log.hpp"
#include "zeduv_data/data/database.hpp"
#include "zeduv_data/data/migrations.hpp"

namespace fs = std::filesystem;
using namespace zeduv_data::data;

namespace {

using zeduv_test::read_file;
using zeduv_test::TempDir;

// Logged lines would only add noise to the measurements.
const bool kQuietLog = [] {
    // Runs during static initialisation, before any benchmark opens a database. The constant
    // exists only to make that happen.
    platform::log::init(platform::log::Config{.level = platform::log::Level::Error, .to_stdout = false});
    return true;
}();

// Unlike assert, this also works in release builds, so the calls wrapped in it are carried out
// there too. The length is passed to the format because a string_view need not end in a null
// character.
void check(bool ok, std::string_view what) {
    if (!ok) {
        fprintf(stderr, "benchmark setup failed: %.*s\n", static_cast<int>(what.size()), what.data());
        std::abort();
    }
}

// The legacy fixture plus rows up to 10,000: presets, playlists with sections and sessions.
void make_v0_with_10000_rows(const fs::path& path) {
    auto conn = platform::sqlite::Connection::open(path);
    check(conn.has_value(), "open");
    check(conn->execute_batch(read_file(fs::path(ZEDUV_DATA_FIXTURES) / "v0_legacy.sql")).has_value(), "fixture");
    // The table name is formatted into the text because SQL parameters can stand for values but
    // not for identifiers.
    auto count = [&](std::string_view table) {
        return *conn->query_int64(fmt::format("SELECT count(*) FROM {}", table));
    };
    // One transaction around all the inserts. Without it SQLite would commit each row by itself,
    // and the setup would take far longer.
    check(conn->execute_batch("BEGIN").has_value(), "begin");
    // The fixture's own rows count towards the target: if it held 6 presets, 1994 would be added.
    // The four targets, 2000, 500, 2500 and 5000, add up to 10,000.
    const std::int64_t presets = 2000 - count("breath_cycle_presets");
    for (std::int64_t i = 0; i < presets; ++i)
        check(conn->execute("INSERT INTO breath_cycle_presets (is_builtin, label, description, pattern) "
                            "VALUES (0, ?1, ?2, ?3)",
                            fmt::format("Preset {}", i), "A preset made for the benchmark",
                            "{\"inhale\":4.0,\"hold_in\":2.0,\"exhale\":6.0,\"hold_out\":0.0}")
                  .has_value(),
              "preset");
    const std::int64_t playlists = 500 - count("playlist");
    for (std::int64_t i = 0; i < playlists; ++i)
        check(conn->execute("INSERT INTO playlist (name, description, countdown_seconds) VALUES (?1, '', 3)",
                            fmt::format("Playlist {}", i))
                  .has_value(),
              "playlist");
    // Five sections in a row share a playlist, and preset ids run from 10 to at most 1909. For
    // example, i = 7 gives playlist 4, preset 17 and seq 12.
    const std::int64_t sections = 2500 - count("playlist_sections");
    for (std::int64_t i = 0; i < sections; ++i)
        check(conn->execute("INSERT INTO playlist_sections (playlist_id, breath_cycle_preset_id, rounds, seq) "
                            "VALUES (?1, ?2, 3, ?3)",
                            i / 5 + 3, i % 1900 + 10, i % 5 + 10)
                  .has_value(),
              "section");
    // Doubled braces are fmt's escape for single ones. The phases are passed as an argument, which
    // fmt does not parse, so their braces stay single. Each ms value is the pattern's seconds
    // times 1000.
    const std::string sequences = fmt::format(
        "[{{\"pattern\":{{\"inhale\":4.0,\"hold_in\":7.0,\"exhale\":8.0,\"hold_out\":0.0}},\"rounds\":4,"
        "\"phases\":[{}]}}]",
        "{\"kind\":\"inhale\",\"ms\":4000},{\"kind\":\"hold-in\",\"ms\":7000},{\"kind\":\"exhale\",\"ms\":8000}");
    const std::int64_t stats = 5000 - count("breath_session_stats");
    // Days stop at 28, so each date exists in its month: i = 30 gives month 07, day 03. Parameter
    // ?1 fills both the start and the completion.
    for (std::int64_t i = 0; i < stats; ++i)
        check(conn->execute("INSERT INTO breath_session_stats (started_date, completed_date, completion_type, "
                            "sequences) VALUES (?1, ?1, 'finished', ?2)",
                            fmt::format("2026-{:02}-{:02} 08:00:00.000+01:00", i % 12 + 1, i % 28 + 1),
                            std::string_view(sequences))
                  .has_value(),
              "session");
    check(conn->execute_batch("COMMIT").has_value(), "commit");
    // Catches a fixture that already exceeds one of the targets: the difference is then negative,
    // its loop adds nothing, and the sum comes out above 10,000.
    check(count("breath_cycle_presets") + count("playlist") + count("playlist_sections") +
                  count("breath_session_stats") ==
              10000,
          "row count");
}

void BM_OpenAndMigrateFreshDatabase(benchmark::State& state) {
    TempDir dir;
    const auto path = dir.path / "zeduv.db";
    for (auto _ : state) {
        auto conn = open_database(path);
        check(conn.has_value(), "open");
        check(migrate_schema(*conn).has_value(), "migrate");
        // Comes after the migration because, with enforcement on, SQLite's DROP TABLE first
        // deletes the table's rows, which can set off foreign key actions.
        check(enable_foreign_keys(*conn).has_value(), "foreign keys");
        state.PauseTiming();
        *conn = platform::sqlite::Connection();
        // The next round must find no file, or it would time the opening of a database that is
        // already migrated.
        fs::remove(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAndMigrateFreshDatabase)->Unit(benchmark::kMillisecond);

void BM_OpenAndMigrateVersion0With10000Rows(benchmark::State& state) {
    TempDir dir;
    const auto original = dir.path / "v0.db";
    // Built once, outside the loop. Migration changes a database in place, so each round works on
    // a copy and this file stays at version 0.
    make_v0_with_10000_rows(original);
    const auto path = dir.path / "zeduv.db";
    for (auto _ : state) {
        state.PauseTiming();
        // Replaces the copy migrated in the round before; without the option copy_file would fail
        // from the second round on.
        fs::copy_file(original, path, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        auto conn = open_database(path);
        check(conn.has_value(), "open");
        check(migrate_schema(*conn).has_value(), "migrate");
        check(enable_foreign_keys(*conn).has_value(), "foreign keys");
        state.PauseTiming();
        // Read while the timer is paused. It shows that the migration reached version 8, so a
        // change to the final schema version has to change this number too.
        check(*user_version(*conn) == 8, "version");
        *conn = platform::sqlite::Connection();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAndMigrateVersion0With10000Rows)->Unit(benchmark::kMillisecond);

}  // namespace
