/*
 * Checks the text of a RepositoryError: first for errors built by hand through its factory
 * functions, then for one that comes from a real SQLite store refusing an insert over a foreign
 * key.
 */
#include "zeduv_data/data/repository.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zeduv_data/data/database.hpp"

using namespace zeduv_data::data;
using namespace zeduv_data::data::testing;

TEST(RepositoryError, RendersTheTextOfItsCase) {
    const struct {
        RepositoryError error;
        std::string_view text;
    } cases[] = {
        {RepositoryError::not_found(-7), "Entity with id -7 not found"},
        {RepositoryError::read_only(-7), "Entity with id -7 is readonly"},
        {RepositoryError::in_use(2147483647), "Entity with id 2147483647 is in use"},
        {RepositoryError::invalid("A pattern needs at least one phase longer than 0 seconds."),
         "Invalid entity: A pattern needs at least one phase longer than 0 seconds."},
        {RepositoryError::storage({0, "row id 2147483648 does not fit a 32-bit signed integer"}),
         "Storage error: row id 2147483648 does not fit a 32-bit signed integer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.text(), c.text);
        // The formatter and text() are two ways to the same words and may not drift apart.
        EXPECT_EQ(fmt::format("{}", c.error), c.text);
    }
}

TEST(RepositoryError, StorageCarriesSqlitesOwnMessageUnchanged) {
    TempDir dir;
    auto shared = prepare_database(dir.path);
    ASSERT_TRUE(shared) << shared.error();
    auto conn = shared->lock();
    // SQLite by default leaves foreign keys unchecked, so the refusal shows that the shared
    // connection has them on and that playlist 1 and preset 1 are not both there.
    auto refused = conn->execute(
        "INSERT INTO playlist_sections (playlist_id, breath_cycle_preset_id, rounds, seq) VALUES (?1, ?2, ?3, ?4)", 1,
        1, 1, 0);
    ASSERT_FALSE(refused);
    const RepositoryError error = refused.error();
    ASSERT_TRUE(error.is<RepositoryError::Storage>());
    EXPECT_EQ(error.text(), "Storage error: FOREIGN KEY constraint failed");
    // The extended code is kept: 19 for a constraint plus 3 * 256 is 787.
    EXPECT_EQ(std::get<RepositoryError::Storage>(error.kind()).error.code, 787);  // SQLITE_CONSTRAINT_FOREIGNKEY
}
