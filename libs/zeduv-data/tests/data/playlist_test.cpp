/*
 * Checks PlaylistRepository on a migrated database: what a write returns, what a later read gives,
 * and what a failed write leaves behind. Each test gets a new database from the fixture, so
 * playlist ids count from 1. In a section the three numbers are preset id, rounds and seq, and
 * reads sort by the last one.
 */
#include "zeduv_data/data/playlist.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "library_support.hpp"
#include "zeduv_data/data/preset_repository.hpp"

using namespace zeduv_data::data;
using namespace zeduv_data::data::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct PlaylistFixture : ::testing::Test {
    TestDatabase db;
    // No test calls it, but its constructor stores the built-in presets 1 to 5. Without them,
    // sections naming these presets would break the foreign key. It is declared after db because
    // it needs the open connection.
    BreathCyclePresetRepository presets{db.conn, db.settings};
    PlaylistRepository repo{db.conn};

    std::int64_t rows() {
        // Packs both counts into one number: one playlist with one section gives 1001. A leftover
        // row of either kind changes it, as long as there are fewer than 1000 sections.
        return db.count("SELECT (SELECT count(*) FROM playlist) * 1000 + count(*) FROM playlist_sections");
    }
};

}  // namespace

TEST_F(PlaylistFixture, CreateKeepsTheGivenOrderAndReadsBackBySeq) {
    EXPECT_THAT(*repo.find_all(), IsEmpty());
    auto created = repo.create({"Morning", "wake", {{3, 4, 2}, {1, 2, 0}, {2, 1, 1}}});
    ASSERT_TRUE(created) << created.error().text();
    // create answers with the sections as given, seq 2, 0, 1, while the read below returns them as
    // 0, 1, 2.
    EXPECT_EQ(*created, (Playlist{1, "Morning", "wake", {{3, 4, 2}, {1, 2, 0}, {2, 1, 1}}}));
    const Playlist sorted{1, "Morning", "wake", {{1, 2, 0}, {2, 1, 1}, {3, 4, 2}}};
    EXPECT_EQ(*repo.find_by_id(1), sorted);
    ASSERT_TRUE(repo.create({"Empty", "", {}}));
    // A playlist without sections has to be listed too, which a plain inner join with the sections
    // would lose.
    EXPECT_THAT(*repo.find_all(), ElementsAre(sorted, Playlist{2, "Empty", "", {}}));
    EXPECT_EQ(repo.find_by_id(3).error().text(), "Entity with id 3 not found");
}

TEST_F(PlaylistFixture, FailedWritesLeaveNothingBehind) {
    ASSERT_TRUE(repo.create({"Kept", "old", {{1, 1, 0}}}));
    const auto before = rows();
    // All these writes run while the table is filled, before the loop starts, so each rows() check
    // sees what they left together. Updating id 42 also names a missing preset, and the missing
    // playlist is what gets reported.
    const struct {
        std::string_view what;
        RepositoryResult<void> result;
        std::string_view error;
    } cases[] = {
        {"create with two sections at seq 0", outcome(repo.create({"Dup", "", {{1, 1, 0}, {2, 1, 0}}})),
         "Storage error: UNIQUE constraint failed: playlist_sections.playlist_id, playlist_sections.seq"},
        {"create naming a missing preset", outcome(repo.create({"FK", "", {{1, 1, 0}, {99, 1, 1}}})),
         "Storage error: FOREIGN KEY constraint failed"},
        {"update naming a missing preset", repo.update({1, "New", "new", {{99, 1, 0}}}),
         "Storage error: FOREIGN KEY constraint failed"},
        {"update a missing id", repo.update({42, "x", "", {{99, 1, 0}}}), "Entity with id 42 not found"},
        {"create with 2147483647 rounds", outcome(repo.create({"Long", "", {{1, 1, 0}, {2, 2147483647, 1}}})),
         "Invalid entity: A playlist section can have at most 1000 rounds."},
        {"create with 1001 rounds", outcome(repo.create({"Long", "", {{1, 1001, 0}}})),
         "Invalid entity: A playlist section can have at most 1000 rounds."},
        {"create with -5 rounds", outcome(repo.create({"Negative", "", {{1, -5, 0}}})),
         "Invalid entity: A playlist section can't have fewer than 0 rounds."},
        {"update to 2147483647 rounds", repo.update({1, "New", "new", {{1, 2147483647, 0}}}),
         "Invalid entity: A playlist section can have at most 1000 rounds."},
        {"update to -5 rounds", repo.update({1, "New", "new", {{1, 2, 0}, {1, -5, 1}}}),
         "Invalid entity: A playlist section can't have fewer than 0 rounds."},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.what;
        EXPECT_EQ(c.result.error().text(), c.error) << c.what;
        EXPECT_EQ(rows(), before) << c.what;
    }
    // rows() only counts, so the content is compared as well: a half-done update would show in the
    // name or the sections.
    EXPECT_EQ(*repo.find_by_id(1), (Playlist{1, "Kept", "old", {{1, 1, 0}}}));

    // The bounds themselves: a section that is off and the longest one.
    ASSERT_TRUE(repo.update({1, "Kept", "old", {{1, 0, 0}, {2, 1000, 1}}}));
    EXPECT_EQ(*repo.find_by_id(1), (Playlist{1, "Kept", "old", {{1, 0, 0}, {2, 1000, 1}}}));
}

TEST_F(PlaylistFixture, UpdateReplacesSectionsAndDeleteCascades) {
    ASSERT_TRUE(repo.create({"A", "", {{1, 1, 0}, {2, 2, 1}}}));
    // The new section reuses seq 0, so the old ones have to be gone before it is inserted, or the
    // unique pair of playlist and seq would refuse it.
    ASSERT_TRUE(repo.update({1, "B", "d", {{5, 3, 0}}}));
    EXPECT_EQ(*repo.find_by_id(1), (Playlist{1, "B", "d", {{5, 3, 0}}}));
    ASSERT_TRUE(repo.update({1, "C", "", {}}));
    EXPECT_EQ(*repo.find_by_id(1), (Playlist{1, "C", "", {}}));
    ASSERT_TRUE(repo.update({1, "C", "", {{2, 2, 0}}}));

    // Removing an unknown playlist succeeds, whereas removing an unknown preset is an error.
    EXPECT_TRUE(repo.remove(1234));
    EXPECT_TRUE(repo.remove(1));
    EXPECT_EQ(rows(), 0);
}

TEST_F(PlaylistFixture, ThePlaylistTheSettingsPlayIsDeletedLikeAnyOther) {
    ASSERT_TRUE(repo.create({"Playing", "", {{1, 1, 0}}}));
    // A preset named by the settings can't be deleted, but a playlist can. The choice left
    // pointing at nothing is mended by repair_settings_references.
    db.settings->pattern = zeduv_data::settings::BreathingPatternConfig::Playlist{.playlist_id = 1};
    ASSERT_TRUE(repo.remove(1));
    EXPECT_EQ(rows(), 0);
}
