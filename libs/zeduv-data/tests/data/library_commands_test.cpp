// The library commands as the command table runs them: tasks on the run time holding a store's
// asynchronous mutex.
#include "zeduv_data/data/library_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "library_support.hpp"
#include "platform/async/runtime.hpp"

using namespace zeduv_data::data;
using namespace zeduv_data::data::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace asio = boost::asio;

namespace {

struct Commands : ::testing::Test {
    // Declared first because the stores below are built from its connection and settings.
    TestDatabase db;
    PresetStore presets{BreathCyclePresetRepository(db.conn, db.settings)};
    PlaylistStore playlists{PlaylistRepository(db.conn)};
    platform::async::Runtime runtime{2, 1};

    template <class T>
    T run(asio::awaitable<T> task) {
        // Waits for the task to end, so calls made through run() never overlap; the test of
        // concurrent calls starts its tasks itself.
        return runtime.block_on(std::move(task));
    }
};

}  // namespace

TEST_F(Commands, AnswerResultsOrTheStoresErrorTextAndLogFailures) {
    LogCapture log;
    // The new preset gets id 6 and the list then holds six, so the test database starts with five.
    auto created = run(presets.create({"Mine", "d", {4, 0, 4, 0}}));
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->id, 6);
    EXPECT_EQ(run(presets.find_by_id(6)), *created);
    EXPECT_EQ(run(presets.find_all())->size(), 6u);
    EXPECT_TRUE(run(presets.update({6, "Renamed", "", {1, 1, 1, 1}, {}})));
    EXPECT_THAT(log.lines(), IsEmpty());

    // find_by_id logs at debug, which the log file does not hold.
    EXPECT_EQ(run(presets.find_by_id(9999)).error(), "Entity with id 9999 not found");
    EXPECT_EQ(run(presets.update({3, "x", "", {1, 1, 1, 1}, {}})).error(), "Entity with id 3 is readonly");
    EXPECT_EQ(run(presets.remove(9999)).error(), "Entity with id 9999 not found");
    EXPECT_EQ(run(presets.create({"z", "", {0, 0, 0, 0}})).error(),
              "Invalid entity: A pattern needs at least one phase longer than 0 seconds.");
    EXPECT_EQ(run(playlists.find_by_id(5)).error(), "Entity with id 5 not found");
    // No preset 99 exists, so the foreign key refuses the section and the database's own message
    // comes back as a storage error.
    EXPECT_EQ(run(playlists.create({"p", "", {{99, 1, 0}}})).error(), "Storage error: FOREIGN KEY constraint failed");
    // Removing a playlist that does not exist succeeds and logs nothing, whereas removing a
    // missing preset is an error.
    EXPECT_TRUE(run(playlists.remove(5)));
    const std::string presets_target = "ERROR zeduv_data::data::breathing_patterns ";
    // Six calls failed but four are logged as errors, because the two lookups by id stay at debug
    // level. The deletion's record also names the id it was given.
    EXPECT_THAT(log.lines(),
                ElementsAre(presets_target + "breath_cycle_preset_update failed: Entity with id 3 is readonly",
                            presets_target + "breath_cycle_preset_delete failed id=9999: Entity with id 9999 not found",
                            presets_target +
                                "breath_cycle_preset_create failed: Invalid entity: A pattern needs at least one phase "
                                "longer than 0 seconds.",
                            "ERROR zeduv_data::data::playlist playlist_create failed: Storage error: FOREIGN KEY "
                            "constraint failed"));

    auto playlist = run(playlists.create({"p", "", {{6, 1, 0}}}));
    ASSERT_TRUE(playlist);
    // Replaces the sections with none, so no playlist refers to preset 6 when it is removed below.
    EXPECT_TRUE(run(playlists.update({playlist->id, "q", "", {}})));
    EXPECT_THAT(*run(playlists.find_all()), ElementsAre(Playlist{playlist->id, "q", "", {}}));
    EXPECT_TRUE(run(presets.remove(6)));
}

TEST_F(Commands, CallsOnOneStoreTakeTurns) {
    // Many creates in flight at once on two workers: each sees the store whole, ids come out unique.
    std::vector<std::future<CommandResult<BreathCyclePreset>>> calls;
    // Each task starts as soon as it is spawned and its future is kept, so none is waited for
    // until all 40 have been started.
    for (int i = 0; i < 40; ++i)
        calls.push_back(asio::co_spawn(runtime.context(), presets.create({fmt::format("p{}", i), "", {1, 1, 1, 1}}),
                                       asio::use_future));
    std::set<std::int32_t> ids;
    for (auto& call : calls) {
        auto created = call.get();
        ASSERT_TRUE(created) << created.error();
        ids.insert(created->id);
    }
    // A set drops duplicates, so 40 entries mean 40 different ids. With the five presets already
    // there the list must hold 45; a lost insert would show here.
    EXPECT_EQ(ids.size(), 40u);
    EXPECT_EQ(run(presets.find_all())->size(), 45u);
}
