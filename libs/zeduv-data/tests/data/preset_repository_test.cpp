/*
 * Checks BreathCyclePresetRepository, whose constructor already writes: it syncs the built-in
 * presets into the database and logs the outcome. The sync tests therefore start LogCapture before
 * they construct it. The other tests build on the synced rows 1 to 5 and add presets with higher
 * ids. FakeSettings supplies the references that settings hold, which help decide whether a
 * removed built-in is demoted or deleted and whether a preset may be deleted.
 */
#include "zeduv_data/data/preset_repository.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "library_support.hpp"

using namespace zeduv_data::data;
using namespace zeduv_data::data::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace sqlite = platform::sqlite;

namespace {

constexpr std::string_view kTarget = "zeduv_data::data::breathing_patterns";

std::string info(std::string_view message) { return fmt::format("INFO {} {}", kTarget, message); }
std::string warn(std::string_view message) { return fmt::format("WARN {} {}", kTarget, message); }

// Reads the column directly, because the repository turns an unknown key into no key and so can't
// show the difference. A dash stands for NULL. The statement is destroyed before the lock on the
// connection is released.
std::vector<std::pair<std::int32_t, std::string>> stored_keys(TestDatabase& db) {
    auto conn = db.conn.lock();
    auto stmt = conn->prepare("SELECT id, coalesce(builtin_key, '-') FROM breath_cycle_presets ORDER BY id");
    std::vector<std::pair<std::int32_t, std::string>> out;
    while (*stmt->step()) out.emplace_back(*stmt->column_int32(0), *stmt->column_text(1));
    return out;
}

}  // namespace

TEST(PresetSync, FirstStartInsertsTheFiveBuiltinsInOrder) {
    TestDatabase db;
    // Created after db, since opening and migrating the database logs lines of its own.
    LogCapture log;
    BreathCyclePresetRepository repo(db.conn, db.settings);
    EXPECT_THAT(log.lines(), ElementsAre(info("builtin presets synced: 5 upserted, 0 demoted, 0 removed")));

    auto all = repo.find_all();
    ASSERT_TRUE(all) << all.error().text();
    ASSERT_EQ(all->size(), 5u);
    // The ids follow the order of BuiltinPreset::all(): index 0 gets id 1, index 4 gets id 5.
    for (std::size_t i = 0; i < 5; ++i) {
        const BuiltinPreset builtin = BuiltinPreset::all()[i];
        EXPECT_EQ((*all)[i], (BreathCyclePreset{static_cast<std::int32_t>(i + 1), std::string(builtin.label()),
                                                std::string(builtin.description()), builtin.pattern(), builtin}));
    }
    // The pattern column holds the compact JSON text with fractions kept.
    auto conn = db.conn.lock();
    // The lock taken above lasts until the end of the test, so calls on repo, which works on the
    // same connection, belong before it.
    auto stmt = conn->prepare("SELECT pattern FROM breath_cycle_presets WHERE builtin_key = 'just_breathe'");
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(*stmt->column_text(0), R"({"inhale":5.0,"hold_in":0.0,"exhale":5.0,"hold_out":0.0})");
}

TEST(PresetSync, OverwritesStoredBuiltinsAndDemotesOrDeletesRemovedOnes) {
    TestDatabase db;
    // An older database: built-ins 1-3 and 5 by id, 6 and 8 built-ins that no longer exist. 6 runs in a
    // playlist, 8 is named only by the micro reminder, 9 by nothing; 4 and 7 are the user's.
    TempDir legacy;
    // The file has another name than zeduv.db. The old rows expected below can only appear if
    // prepare_database takes this file over.
    make_database(legacy.path / "breathing_patterns.db", "v0_legacy.sql",
                  "INSERT INTO breath_cycle_presets VALUES (8, 1, 'Micro', 'x', '[1,1,1,1]'), "
                  "(9, 1, 'Gone', 'y', '[2,2,2,2]');");
    auto shared = prepare_database(legacy.path);
    ASSERT_TRUE(shared) << shared.error();
    // From here on db works on the legacy database, while db.path() still names the file in its
    // first folder.
    db.conn = std::move(*shared);
    // Has to be set before the repository is constructed, because the sync asks the settings for
    // their references at that point.
    db.settings->micro_preset = 8;

    LogCapture log;
    BreathCyclePresetRepository repo(db.conn, db.settings);
    EXPECT_THAT(log.lines(),
                ElementsAre(info(R"(removed builtin preset "legacy_6" (id 6) is in use, kept as a custom preset)"),
                            info(R"(removed builtin preset "legacy_8" (id 8) is in use, kept as a custom preset)"),
                            info(R"(removed builtin preset "legacy_9" (id 9) deleted)"),
                            info("builtin presets synced: 5 upserted, 2 demoted, 1 removed")));
    // Four of the five upserts overwrite stored rows, ids 1, 2, 3 and 5; the fifth inserts
    // trikona_a. It gets id 10 and not 9, although row 9 is deleted in the same sync.
    EXPECT_THAT(stored_keys(db), ElementsAre(std::pair{1, std::string("just_breathe")},
                                             std::pair{2, std::string("box")}, std::pair{3, std::string("4_7_8")},
                                             std::pair{4, std::string("-")}, std::pair{5, std::string("trikona_b")},
                                             std::pair{6, std::string("-")}, std::pair{7, std::string("-")},
                                             std::pair{8, std::string("-")}, std::pair{10, std::string("trikona_a")}));
    // The stored built-in got the table's label and kept its id; the demoted one kept everything.
    EXPECT_EQ(repo.find_by_id(1)->label, "Just Breathe (Coherence)");
    // The empty last field is the key that demotion took away. As the id stays 6, the playlist
    // section that names it remains valid.
    EXPECT_EQ(*repo.find_by_id(6),
              (BreathCyclePreset{6, "Dropped", "a built-in that no longer exists", {3, 0, 3, 0}, {}}));
    // A user preset stored in the array form reads like the object form.
    EXPECT_EQ(repo.find_by_id(7)->pattern, (BreathCyclePattern{4, 2, 6, 0}));
}

TEST(PresetSync, RetriesWhileAnotherConnectionHoldsTheWriteLockThenKeepsTheStoredPresets) {
    TestDatabase db;
    { BreathCyclePresetRepository first(db.conn, db.settings); }
    // Marks the row: a sync that got through would replace this label, so finding it later proves
    // that nothing was written.
    db.exec("UPDATE breath_cycle_presets SET label = 'stale' WHERE id = 2");
    // Our connection gives up waiting quickly; another one holds the write lock throughout.
    auto ours = open_database(db.path());
    ASSERT_TRUE(ours);
    // An attempt waits out the busy time-out before it fails. Four attempts at the usual 5 s would
    // take 20 s; with 10 ms they are over almost at once.
    ASSERT_TRUE(ours->set_busy_timeout(10));
    SharedConnection conn(std::move(*ours));
    auto other = sqlite::Connection::open(db.path());
    ASSERT_TRUE(other);
    // BEGIN IMMEDIATE takes the write lock but lets others read. The sync is blocked while
    // find_all below can still answer.
    ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE"));

    LogCapture log;
    BreathCyclePresetRepository repo(conn, db.settings);
    const std::string busy = "database is locked";
    // Three attempts end in a warning and a retry; the fourth failure is final and logged as an
    // error.
    EXPECT_THAT(log.lines(),
                ElementsAre(warn("builtin preset sync attempt 1 found the database busy, retrying: " + busy),
                            warn("builtin preset sync attempt 2 found the database busy, retrying: " + busy),
                            warn("builtin preset sync attempt 3 found the database busy, retrying: " + busy),
                            fmt::format("ERROR {} failed to sync builtin presets, keeping the stored ones: {}", kTarget,
                                        busy)));
    // The constructor doesn't pass the failure on: the repository stays usable and serves what is
    // stored.
    auto all = repo.find_all();
    ASSERT_TRUE(all) << all.error().text();
    EXPECT_EQ(all->size(), 5u);
    EXPECT_EQ((*all)[1].label, "stale");
    ASSERT_TRUE(other->execute_batch("ROLLBACK"));
}

TEST(PresetSync, OtherFailuresAreNotRetried) {
    TestDatabase db;
    auto readonly = sqlite::Connection::open(db.path(), 0x1 /* SQLITE_OPEN_READONLY */);
    ASSERT_TRUE(readonly);
    LogCapture log;
    // The repository gets a connection of its own here, so db.conn being writable doesn't help it.
    // The single error line without warnings shows that it tried once.
    BreathCyclePresetRepository repo(SharedConnection(std::move(*readonly)), db.settings);
    EXPECT_THAT(log.lines(),
                ElementsAre(fmt::format("ERROR {} failed to sync builtin presets, keeping the stored ones: "
                                        "attempt to write a readonly database",
                                        kTarget)));
    // No sync had run on this database before, so there are no stored presets to keep. An empty
    // table is a successful, empty list.
    EXPECT_THAT(*repo.find_all(), IsEmpty());
}

TEST(PresetRepository, OperationsAnswerWithTheStoresRules) {
    TestDatabase db;
    BreathCyclePresetRepository repo(db.conn, db.settings);
    const BreathCyclePattern zero{0, 0, 0, 0};
    // The three presets created here get ids 6, 7 and 8, each with a role below: 6 is free, 7 is
    // used by a playlist section, and 8 is the main pattern of the settings.
    auto mine = repo.create({"Mine", "", {6, 0, 6, 0}});
    ASSERT_TRUE(mine) << mine.error().text();
    EXPECT_EQ(*mine, (BreathCyclePreset{6, "Mine", "", {6, 0, 6, 0}, {}}));
    auto in_playlist = repo.create({"Listed", "d", {4, 4, 4, 4}});
    // Written with SQL because this test has no playlist repository. The second value of the
    // section, 7, is the preset it uses.
    db.exec(
        "INSERT INTO playlist (id, name, description) VALUES (1, 'p', '');"
        "INSERT INTO playlist_sections VALUES (1, 7, 3, 0);");
    auto chosen = repo.create({"Chosen", "d", {4, 4, 4, 4}});
    db.settings->pattern = zeduv_data::settings::BreathingPatternConfig::Static{.preset_id = 8};

    const std::string invalid_sum = "Invalid entity: A pattern needs at least one phase longer than 0 seconds.";
    // Two cases fix the order of checks: id 9999 with an all-zero pattern reports the pattern, and
    // with a valid one the missing id. A phase of 127.5 is refused, not rounded down to 127.
    const struct {
        std::string_view what;
        RepositoryResult<void> result;
        std::string_view error;
    } cases[] = {
        {"update a built-in, whatever key it carries", repo.update({3, "x", "", {1, 1, 1, 1}, {}}),
         "Entity with id 3 is readonly"},
        {"update a missing id", repo.update({9999, "x", "", {1, 1, 1, 1}, {}}), "Entity with id 9999 not found"},
        {"update with an invalid pattern checks the pattern first", repo.update({9999, "x", "", zero, {}}),
         invalid_sum},
        {"update beyond the limit", repo.update({6, "x", "", {0, 127.5, 0, 0}, {}}),
         "Invalid entity: Pattern phases must be between 0 and 127 seconds."},
        {"delete a built-in nothing uses", repo.remove(4), "Entity with id 4 is readonly"},
        {"delete the preset of the main pattern", repo.remove(8), "Entity with id 8 is in use"},
        {"delete a preset of a playlist section", repo.remove(7), "Entity with id 7 is in use"},
        {"delete a missing id", repo.remove(-7), "Entity with id -7 not found"},
        {"create an invalid pattern", outcome(repo.create({"z", "", zero})), invalid_sum},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.what;
        EXPECT_EQ(c.result.error().text(), c.error) << c.what;
    }
    // Five built-ins and the three created above: the refused calls have neither added nor removed
    // a row.
    EXPECT_EQ(db.count("SELECT count(*) FROM breath_cycle_presets"), 8);
    EXPECT_EQ(repo.find_by_id(9999).error().text(), "Entity with id 9999 not found");

    // The key passed in is ignored: a user preset can't become a built-in through an update. The
    // read below has no key, and the preset can still be removed.
    ASSERT_TRUE(repo.update({6, "Renamed", "new", {5, 5, 5, 5}, BuiltinPreset::Box}));
    EXPECT_EQ(*repo.find_by_id(6), (BreathCyclePreset{6, "Renamed", "new", {5, 5, 5, 5}, {}}));
    ASSERT_TRUE(repo.remove(6));
    EXPECT_EQ(repo.find_by_id(6).error().text(), "Entity with id 6 not found");
    (void)in_playlist;
    (void)chosen;
}

TEST(PresetRepository, UnreadableRowsAreStorageErrorsAndUnknownKeysUserPresets) {
    TestDatabase db;
    BreathCyclePresetRepository repo(db.conn, db.settings);
    // Inserted with SQL to get a key that no built-in has. The quotation mark inside it shows that
    // the log line escapes the key.
    db.exec(
        "INSERT INTO breath_cycle_presets (id, builtin_key, label, description, pattern) "
        "VALUES (20, 'legacy_\"20', 'Old', '', '[1,2,3,4]')");
    LogCapture log;
    auto found = repo.find_by_id(20);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->builtin_key, std::nullopt);
    EXPECT_THAT(log.lines(), ElementsAre(warn(R"(unknown builtin preset key "legacy_\"20", treating it as custom)")));
    // Works because a row with an unknown key counts as the user's own; a real built-in would be
    // answered as readonly.
    ASSERT_TRUE(repo.remove(20));

    db.exec("INSERT INTO breath_cycle_presets (id, label, description, pattern) VALUES (21, 'Bad', '', '[1,2,3]')");
    auto all = repo.find_all();
    // One unreadable row fails the whole list; it is not skipped, so the caller learns of it.
    ASSERT_FALSE(all);
    EXPECT_TRUE(all.error().is<RepositoryError::Storage>());
    // Only the start of the message is compared, which leaves the parser free to add details such
    // as a position.
    EXPECT_THAT(all.error().text(), ::testing::StartsWith("Storage error: invalid length 3, expected struct "
                                                          "BreathCyclePattern with 4 elements"));
    // 42 is neither the array nor the object form, whether SQLite keeps it as a number or as text.
    // The single read fails as the list did.
    db.exec("UPDATE breath_cycle_presets SET pattern = 42 WHERE id = 21");
    EXPECT_TRUE(repo.find_by_id(21).error().is<RepositoryError::Storage>());
}

TEST(PresetRepository, RepairsSettingsReferencesToMissingPresets) {
    TestDatabase db;
    BreathCyclePresetRepository repo(db.conn, db.settings);
    namespace s = zeduv_data::settings;
    {
        LogCapture log;
        // By default the settings name preset 1 and no micro preset, so there is nothing to mend.
        // false means that nothing was changed.
        EXPECT_EQ(repo.repair_settings_references(), false);
        EXPECT_THAT(log.lines(), IsEmpty());
    }
    {
        db.settings->pattern = s::BreathingPatternConfig::Static{.preset_id = 42, .countdown_seconds = 3, .rounds = 7};
        db.settings->micro_preset = 43;
        LogCapture log;
        // Both references are mended in one call: a repaired main pattern doesn't keep the micro
        // preset from being looked at.
        EXPECT_EQ(repo.repair_settings_references(), true);
        // Only the preset id changes; the countdown of 3 and the 7 rounds stay as chosen.
        EXPECT_EQ(db.settings->pattern, s::BreathingPatternConfig(s::BreathingPatternConfig::Static{
                                            .preset_id = 1, .countdown_seconds = 3, .rounds = 7}));
        // The micro preset is optional, so it is cleared instead of being pointed at preset 1.
        EXPECT_EQ(db.settings->micro_preset, std::nullopt);
        EXPECT_THAT(log.lines(), ElementsAre(warn("main prompt preset 42 does not exist, falling back to 1"),
                                             warn("micro reminder preset 43 does not exist, clearing it")));
    }
    {
        // A playlist that exists stays; a missing one falls back to the built-in default preset for
        // the default rounds, its countdown kept.
        db.exec("INSERT INTO playlist (id, name, description) VALUES (5, 'Kept', '')");
        db.settings->pattern = s::BreathingPatternConfig::Playlist{.playlist_id = 5, .countdown_seconds = 0};
        EXPECT_EQ(repo.repair_settings_references(), false);
        db.settings->pattern = s::BreathingPatternConfig::Playlist{.playlist_id = 77, .countdown_seconds = 2.5};
        LogCapture log;
        EXPECT_EQ(repo.repair_settings_references(), true);
        EXPECT_EQ(db.settings->pattern, s::BreathingPatternConfig(s::BreathingPatternConfig::Static{
                                            .preset_id = 1, .countdown_seconds = 2.5, .rounds = 8}));
        EXPECT_THAT(log.lines(), ElementsAre(warn("main prompt playlist 77 does not exist, falling back to preset 1")));
    }
    {
        // Without the fallback row the choice is left as it is.
        db.exec("DELETE FROM breath_cycle_presets WHERE id = 1");
        db.settings->pattern = s::BreathingPatternConfig::Static{.preset_id = 42};
        // false again, though preset 42 is still missing: the answer tells whether something was
        // changed, not whether the references are valid.
        EXPECT_EQ(repo.repair_settings_references(), false);
        // Index 0 of the variant is Static, the alternative assigned above.
        EXPECT_EQ(std::get<0>(db.settings->pattern).preset_id, 42);
    }
}
